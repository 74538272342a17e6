// The items table's filter box and "hide duplicates" switch: a row stays
// when one of its cells holds the filter's text (letters of any case and
// width, so "ABC" finds "abc" and "ａｂｃ"; Chinese as it is) and, with the
// switch on, when it is not an item seen on an earlier page. Sorting keeps
// what is hidden hidden.
(function () {
  'use strict';
  var table = document.getElementById('items');
  var filter = document.getElementById('filter');
  var hideDuplicates = document.getElementById('hide-duplicates');
  var shown = document.getElementById('shown');
  if (!table || !filter || !hideDuplicates) return;
  var rows = Array.prototype.slice.call(table.tBodies[0].rows);

  function folded(text) { return text.normalize('NFKC').toLocaleLowerCase('zh-CN'); }

  // The texts of each row's cells, folded once.
  var texts = rows.map(function (row) {
    return Array.prototype.map.call(row.cells, function (cell) { return folded(cell.textContent); });
  });

  function apply() {
    var wanted = folded(filter.value.trim());
    var withoutDuplicates = hideDuplicates.checked;
    var count = 0;
    rows.forEach(function (row, index) {
      var keep = !(withoutDuplicates && row.classList.contains('duplicate')) &&
          (wanted === '' || texts[index].some(function (text) { return text.indexOf(wanted) !== -1; }));
      row.hidden = !keep;
      if (keep) count++;
    });
    var all = rows.length.toLocaleString('en-US');
    if (shown) shown.textContent = count === rows.length ? all + ' row(s)' : count.toLocaleString('en-US') + ' of ' + all + ' row(s)';
  }

  filter.addEventListener('input', apply);
  hideDuplicates.addEventListener('change', apply);
  apply();  // a browser that kept the box's text on reload
})();
