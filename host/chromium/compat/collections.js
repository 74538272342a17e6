// The original browser's collections: document.all and element.all (every
// element below the root, with item, namedItem, length and tags), "item" of
// a collection by position or by name, "namedItem" of a collection, and
// "item" of a window (its frames).
//
// A collection's namedItem answers the element whose id or name is the name
// given, or, when several are, a collection of them all in document order
// (Chromium's answers the first only), so that an "item" of the answer picks
// one of them.
(function (api) {
  'use strict';
  const apply = Reflect.apply;
  const StringCtor = String;
  const NumberCtor = Number;
  const trim = String.prototype.trim;
  const getElementsByTagName = Document.prototype.getElementsByTagName;
  const elementGetElementsByTagName = Element.prototype.getElementsByTagName;
  const getAttribute = Element.prototype.getAttribute;

  const isDocument = (o) => api.kindOf(o) === 'd';
  const isElement = (o) => api.kindOf(o) === 'e';
  const isWindow = (o) => api.kindOf(o) === 'w';
  function isNumeric(value) {
    return typeof value === 'number' ||
        (typeof value === 'string' && apply(trim, value, []) !== '' && NumberCtor(value) === NumberCtor(value));
  }

  // The elements among `list` (indexed, with a length) whose id or name
  // attribute is `name`: null, the one element, or a collection of them.
  function namedIn(list, name) {
    const wanted = StringCtor(name);
    const found = [];
    const count = list.length;
    for (let i = 0; i < count; i++) {
      const element = list[i];
      if (!element || element.nodeType !== 1) continue;
      if (element.id === wanted || apply(getAttribute, element, ['name']) === wanted) found[found.length] = element;
    }
    if (found.length === 0) return null;
    return found.length === 1 ? found[0] : new NamedItems(found);
  }

  // Several elements of one name.
  class NamedItems {
    constructor(elements) { this.elements = elements; }
    get length() { return this.elements.length; }
    item(index) {
      if (index === undefined) return null;
      if (isNumeric(index)) return this.elements[NumberCtor(index)] || null;
      return this.namedItem(index);
    }
    namedItem(name) { return namedIn(this.elements, name); }
    get [Symbol.toStringTag]() { return 'HTMLCollection'; }
  }

  class AllCollection {
    constructor(root) { this.root = root; this.all = null; }
    // The live collection of every element below the root.
    elements() {
      if (this.all === null) {
        this.all = isDocument(this.root) ? apply(getElementsByTagName, this.root, ['*'])
                                         : apply(elementGetElementsByTagName, this.root, ['*']);
      }
      return this.all;
    }
    get length() { return this.elements().length; }
    item(index) {
      if (index === undefined) return null;
      if (isNumeric(index)) return this.elements()[NumberCtor(index)] || null;
      return this.namedItem(index);
    }
    namedItem(name) { return namedIn(this.elements(), name); }
    tags(tag) {
      const name = StringCtor(tag);
      return isDocument(this.root) ? apply(getElementsByTagName, this.root, [name])
                                   : apply(elementGetElementsByTagName, this.root, [name]);
    }
    toString() { return '[object HTMLAllCollection]'; }
  }

  api.define('all', { applies: (o) => isDocument(o) || isElement(o), get: (o) => new AllCollection(o) });
  api.define('item', {
    applies: (o) => api.isCollection(o),
    invoke: (o, args) => {
      const index = args[0];
      if (index === undefined) return null;
      if (isNumeric(index)) return o.item(NumberCtor(index));
      return typeof o.namedItem === 'function' ? namedIn(o, index) : null;
    },
  });
  api.define('namedItem', {
    applies: (o) => api.isCollection(o) && typeof o.namedItem === 'function',
    invoke: (o, args) => namedIn(o, args[0] === undefined ? '' : args[0]),
  });
  api.define('item', {
    applies: isWindow,
    invoke: (o, args) => {
      const index = args[0];
      if (index === undefined) return null;
      const frame = isNumeric(index) ? o[NumberCtor(index)] : o[StringCtor(index)];
      return frame === undefined ? null : frame;
    },
  });
})
