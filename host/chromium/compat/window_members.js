// Members of the original browser's documents and windows: document.frames
// and document.parentWindow (the document's window), window.execScript (a
// script text in a named language; JavaScript and JScript run as
// JavaScript) and window.navigate(url).
(function (api) {
  'use strict';
  const StringCtor = String;
  const toLowerCase = String.prototype.toLowerCase;
  const apply = Reflect.apply;

  const isDocument = (o) => api.kindOf(o) === 'd';
  const isWindow = (o) => api.kindOf(o) === 'w';

  api.define('frames', { applies: isDocument, get: (o) => o.defaultView });
  api.define('parentWindow', { applies: isDocument, get: (o) => o.defaultView });
  api.define('execScript', {
    applies: isWindow,
    invoke: (o, args) => {
      const language = args[1] === undefined || args[1] === null || args[1] === ''
          ? 'javascript' : apply(toLowerCase, StringCtor(args[1]), []);
      if (language !== 'javascript' && language !== 'jscript' && language !== 'ecmascript' && language !== 'js')
        return api.fail('u', 'script language not available: ' + language);
      const code = StringCtor(args[0] === undefined ? '' : args[0]);
      // Our own window: the host runs it as a real global script (top-level
      // let/const stay global, the page's script policy does not apply).
      if (o === api.ownWindow) return api.hostRequest('evaluate', code);
      (0, o.eval)(code);
      return null;
    },
  });
  api.define('navigate', {
    applies: isWindow,
    invoke: (o, args) => { o.location.href = StringCtor(args[0]); return null; },
  });
})
