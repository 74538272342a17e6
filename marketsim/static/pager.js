// Listing pager that loads pages in place: a click on a pager link fetches
// the page's content part and swaps it into #page without a navigation, so
// the document stays loaded while the pager's number changes.
(function () {
  'use strict';
  document.addEventListener('click', function (event) {
    var target = event.target;
    var link = target && target.closest ? target.closest('.pager a') : null;
    if (!link) return;
    event.preventDefault();
    var address = new URL(link.getAttribute('href'), window.location.href);
    fetch('/search/part' + address.search, {credentials: 'same-origin'})
      .then(function (response) { return response.text(); })
      .then(function (html) { document.getElementById('page').innerHTML = html; });
  });
})();
