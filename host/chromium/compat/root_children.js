// Mark-up written next to or in place of a child of the root element (the
// body, the head) as the original browser wrote it: insertAdjacentHTML
// "beforeBegin" / "afterEnd" and writing outerHTML make the mark-up siblings
// of that child. Chromium parses such mark-up in the root's context, where it
// makes an implied head and body of its own: a text area placed before the
// body, or an outerHTML of "" written to it, would bring a second body that
// then stands as document.body. Other elements and positions keep the
// page's own members.
(function (api) {
  'use strict';
  const apply = Reflect.apply;
  const StringCtor = String;
  const toLowerCase = String.prototype.toLowerCase;
  const nativeInsert = Element.prototype.insertAdjacentHTML;
  const outerHtmlGetter = Object.getOwnPropertyDescriptor(Element.prototype, 'outerHTML').get;
  const createElement = Document.prototype.createElement;
  const importNode = Document.prototype.importNode;
  const insertBefore = Node.prototype.insertBefore;
  const removeChild = Node.prototype.removeChild;

  function isRootChild(o) {
    if (api.kindOf(o) !== 'e') return false;
    const parent = o.parentNode;
    return parent !== null && parent === o.ownerDocument.documentElement;
  }

  // The mark-up parsed as body content, scripts inert, owned by the document.
  function fragmentOf(doc, markup) {
    const holder = apply(createElement, doc, ['template']);
    holder.innerHTML = StringCtor(markup === undefined || markup === null ? '' : markup);
    return apply(importNode, doc, [holder.content, true]);
  }

  api.define('insertAdjacentHTML', {
    applies: isRootChild,
    invoke: (o, args) => {
      const position = apply(toLowerCase, StringCtor(args[0]), []);
      if (position !== 'beforebegin' && position !== 'afterend') return apply(nativeInsert, o, [args[0], args[1]]);
      const before = position === 'beforebegin' ? o : o.nextSibling;
      apply(insertBefore, o.parentNode, [fragmentOf(o.ownerDocument, args[1]), before]);
      return null;
    },
  });

  api.define('outerHTML', {
    applies: isRootChild,
    get: (o) => apply(outerHtmlGetter, o, []),
    set: (o, value) => {
      const parent = o.parentNode;
      apply(insertBefore, parent, [fragmentOf(o.ownerDocument, value), o]);
      apply(removeChild, parent, [o]);
    },
  });
})
