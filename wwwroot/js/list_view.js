/* Filter box for the classic pages' list views: hides entries that do not contain the text.
   A list shown a window at a time ends with a "More" entry that fetches the next window through
   the data route and puts its entries (markup the server built) before itself. */
(function () {
  'use strict';
  var kWindow = 50;

  function isEntry(li) {
    return li.getAttribute('data-role') !== 'list-divider' && !li.classList.contains('web-listview-more');
  }

  function filter(ul, text) {
    Array.prototype.forEach.call(ul.children, function (li) {
      if (!isEntry(li)) return;
      li.classList.toggle('web-filtered', text !== '' && li.textContent.toLowerCase().indexOf(text) < 0);
    });
  }

  function filterText(ul) {
    var input = ul.previousElementSibling;
    return input && input.classList.contains('web-listview-filter') ? input.value.trim().toLowerCase() : '';
  }

  function attach(ul) {
    if (ul.getAttribute('data-filter') !== 'true' || ul.previousElementSibling &&
        ul.previousElementSibling.classList.contains('web-listview-filter')) return;
    var input = document.createElement('input');
    input.type = 'search';
    input.className = 'web-listview-filter';
    input.placeholder = ul.getAttribute('data-filter-placeholder') || 'Filter...';
    input.addEventListener('input', function () { filter(ul, filterText(ul)); });
    ul.parentNode.insertBefore(input, ul);
  }

  function more(a) {
    var li = a.parentNode, ul = li.parentNode;
    if (li.classList.contains('web-busy')) return;
    li.classList.add('web-busy');
    var offset = parseInt(a.getAttribute('data-offset'), 10) || 0;
    window.web.fetchData(a.getAttribute('data-more'), { offset: offset, limit: kWindow }).then(function (j) {
      li.classList.remove('web-busy');
      if (!j) return;
      j.rows.forEach(function (row) { li.insertAdjacentHTML('beforebegin', row.cells.HTML); });
      offset += j.rows.length;
      a.setAttribute('data-offset', String(offset));
      var count = ul.querySelector('li[data-role=list-divider] .ui-li-count');
      if (count && typeof j.total === 'number') count.textContent = String(j.total);
      if (j.rows.length === 0 || (typeof j.total === 'number' && offset >= j.total)) ul.removeChild(li);
      filter(ul, filterText(ul));
    });
  }

  document.addEventListener('click', function (e) {
    var a = e.target.closest && e.target.closest('li.web-listview-more > a[data-more]');
    if (!a) return;
    e.preventDefault();
    more(a);
  });

  window.webListView = function (root) {
    Array.prototype.forEach.call((root || document).querySelectorAll('ul[data-role=listview]'), attach);
  };
})();
