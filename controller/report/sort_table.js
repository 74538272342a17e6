// Sorts a table of the report (each table.sortable) by the column whose
// header is clicked (or given Enter): ascending first, descending on the
// next click. Number columns sort by value, others as Chinese text; empty
// cells stay last.
(function () {
  'use strict';
  var collator = new Intl.Collator('zh-CN', {numeric: true});

  function sortable(table) {
    if (!table.tHead || !table.tBodies.length) return;
    var body = table.tBodies[0];
    var headers = table.tHead.rows[0].cells;

    function sortBy(column) {
      var header = headers[column];
      var ascending = header.getAttribute('aria-sort') !== 'ascending';
      var numeric = header.classList.contains('number');
      for (var i = 0; i < headers.length; i++) headers[i].removeAttribute('aria-sort');
      header.setAttribute('aria-sort', ascending ? 'ascending' : 'descending');
      var rows = Array.prototype.slice.call(body.rows);
      var keyOf = function (row) {
        var cell = row.cells[column];
        if (!numeric) return cell.textContent;
        var value = cell.getAttribute('data-value');
        return value === null ? null : parseFloat(value);
      };
      var keyed = rows.map(function (row, index) { return {row: row, key: keyOf(row), index: index}; });
      keyed.sort(function (a, b) {
        var emptyA = a.key === null || a.key === '', emptyB = b.key === null || b.key === '';
        if (emptyA || emptyB) return emptyA === emptyB ? a.index - b.index : (emptyA ? 1 : -1);
        var order = numeric ? a.key - b.key : collator.compare(a.key, b.key);
        if (order === 0) return a.index - b.index;
        return ascending ? order : -order;
      });
      var fragment = document.createDocumentFragment();
      keyed.forEach(function (entry) { fragment.appendChild(entry.row); });
      body.appendChild(fragment);
    }

    Array.prototype.forEach.call(headers, function (header, column) {
      header.addEventListener('click', function () { sortBy(column); });
      header.addEventListener('keydown', function (event) {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          sortBy(column);
        }
      });
    });
  }

  Array.prototype.forEach.call(document.querySelectorAll('table.sortable'), sortable);
})();
