/* Tables of class crm-stack: each body cell gets the text of its column's header (data-label),
   which crm.css shows beside the cell when a phone's width stacks the table's rows. A cell that
   spans several columns gets no label. */
(function () {
  'use strict';
  function label(table) {
    var head = table.tHead && table.tHead.rows[0];
    if (!head) return;
    var titles = [];
    for (var i = 0; i < head.cells.length; i++) {
      for (var s = 0; s < head.cells[i].colSpan; s++) titles.push(head.cells[i].textContent.trim());
    }
    for (var b = 0; b < table.tBodies.length; b++) {
      for (var r = 0; r < table.tBodies[b].rows.length; r++) {
        var cells = table.tBodies[b].rows[r].cells;
        for (var c = 0, col = 0; c < cells.length; col += cells[c].colSpan, c++) {
          if (cells[c].colSpan === 1) cells[c].setAttribute('data-label', titles[col] || '');
        }
      }
    }
  }
  function labelAll() { Array.prototype.forEach.call(document.querySelectorAll('table.crm-stack'), label); }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', labelAll);
  else labelAll();
})();
