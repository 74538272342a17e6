// The verification slider: a person presses the knob, drags it to the end of
// its track and lets go. Only a real drag counts: trusted mouse events, a
// press on the knob, moves with the button held that carry the knob to the
// end, and the release there. The page then tells the site, which remembers
// it for this session, and loads itself again.
(function () {
  'use strict';
  var kMinMoves = 3;
  var drag = null;

  function status(text) {
    var line = document.getElementById('nc_status');
    if (line) line.textContent = text;
  }

  function reset(knob) {
    knob.style.left = '0px';
    drag = null;
  }

  document.addEventListener('mousedown', function (event) {
    var knob = event.target && event.target.closest ? event.target.closest('#nc_knob') : null;
    if (!knob || !event.isTrusted || event.button !== 0) return;
    event.preventDefault();
    var track = document.getElementById('nc_track');
    drag = {knob: knob, track: track, startX: event.clientX, moves: 0, offset: 0,
            end: track.clientWidth - knob.offsetWidth};
  });

  document.addEventListener('mousemove', function (event) {
    if (!drag) return;
    if (!event.isTrusted || (event.buttons & 1) === 0) {
      reset(drag.knob);
      return;
    }
    drag.moves += 1;
    drag.offset = Math.max(0, Math.min(drag.end, event.clientX - drag.startX));
    drag.knob.style.left = drag.offset + 'px';
  });

  document.addEventListener('mouseup', function (event) {
    if (!drag) return;
    var done = drag;
    var solved = event.isTrusted && done.moves >= kMinMoves && done.offset >= done.end;
    if (!solved) {
      reset(done.knob);
      status('验证失败，请按住滑块拖动到最右边');
      return;
    }
    drag = null;
    status('验证中…');
    fetch('/verify/slide', {
      method: 'POST',
      credentials: 'same-origin',
      headers: {'Content-Type': 'application/x-www-form-urlencoded'},
      body: 'page=' + encodeURIComponent(done.track.getAttribute('data-page')) + '&moves=' + done.moves
    }).then(function (response) {
      if (!response.ok) throw new Error(String(response.status));
      status('验证通过');
      window.location.reload();
    }).catch(function () {
      reset(done.knob);
      status('验证失败，请重试');
    });
  });
})();
