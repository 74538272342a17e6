// element.FireEvent(name, event) and document.FireEvent: dispatches the
// event named ("onclick" or "click") as a bubbling, cancelable event of the
// kind its name says. True, or false when a handler cancelled the event
// ("return false" in an on... handler, or preventDefault).
(function (api) {
  'use strict';
  const apply = Reflect.apply;
  const StringCtor = String;
  const toLowerCase = String.prototype.toLowerCase;
  const dispatchEvent = EventTarget.prototype.dispatchEvent;

  const isDocument = (o) => api.kindOf(o) === 'd';
  const isElement = (o) => api.kindOf(o) === 'e';

  api.define('FireEvent', {
    applies: (o) => isElement(o) || isDocument(o),
    invoke: (o, args) => {
      let type = apply(toLowerCase, StringCtor(args[0] === undefined ? '' : args[0]), []);
      if (type.length > 2 && type[0] === 'o' && type[1] === 'n') type = type.substring(2);
      const view = (isDocument(o) ? o : o.ownerDocument).defaultView || api.ownWindow;
      const init = { bubbles: true, cancelable: true, view: view };
      let event;
      if (/^(click|dblclick|mouse\w+|contextmenu)$/.test(type)) event = new view.MouseEvent(type, init);
      else if (/^key(down|up|press)$/.test(type)) event = new view.KeyboardEvent(type, init);
      else if (type === 'focus' || type === 'blur') event = new view.FocusEvent(type, { view: view });
      else event = new view.Event(type, init);
      return apply(dispatchEvent, o, [event]);
    },
  });
})
