// document.createStyleSheet(href) (a new style element, or a link to href)
// and a style sheet's addRule(selector, style).
(function (api) {
  'use strict';
  const apply = Reflect.apply;
  const StringCtor = String;
  const objectToString = Object.prototype.toString;

  const isDocument = (o) => api.kindOf(o) === 'd';
  function tagOf(value) {
    try { return apply(objectToString, value, []); } catch (e) { return ''; }
  }

  api.define('createStyleSheet', {
    applies: isDocument,
    invoke: (o, args) => {
      const href = args[0];
      let node;
      if (href !== undefined && href !== null && href !== '') {
        node = o.createElement('link');
        node.rel = 'stylesheet';
        node.href = StringCtor(href);
      } else {
        node = o.createElement('style');
      }
      (o.head || o.documentElement).appendChild(node);
      return node.sheet;
    },
  });
  api.define('addRule', {
    applies: (o) => tagOf(o) === '[object CSSStyleSheet]' && typeof o.addRule !== 'function',
    invoke: (o, args) => {
      o.insertRule(StringCtor(args[0]) + '{' + StringCtor(args[1]) + '}', o.cssRules.length);
      return -1;
    },
  });
})
