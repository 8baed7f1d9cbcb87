/* Filter box for the classic pages' list views: hides entries that do not contain the text. */
(function () {
  'use strict';
  function attach(ul) {
    if (ul.getAttribute('data-filter') !== 'true' || ul.previousElementSibling &&
        ul.previousElementSibling.classList.contains('web-listview-filter')) return;
    var input = document.createElement('input');
    input.type = 'search';
    input.className = 'web-listview-filter';
    input.placeholder = ul.getAttribute('data-filter-placeholder') || 'Filter...';
    input.addEventListener('input', function () {
      var text = input.value.trim().toLowerCase();
      Array.prototype.forEach.call(ul.children, function (li) {
        if (li.getAttribute('data-role') === 'list-divider') return;
        li.classList.toggle('web-filtered', text !== '' && li.textContent.toLowerCase().indexOf(text) < 0);
      });
    });
    ul.parentNode.insertBefore(input, ul);
  }
  window.webListView = function (root) {
    Array.prototype.forEach.call((root || document).querySelectorAll('ul[data-role=listview]'), attach);
  };
})();
