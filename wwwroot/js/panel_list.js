/* Panel lists (panel_list.h): items fetched a window at a time, filtered on the server as the user types. */
(function () {
  'use strict';
  var kWindow = 50;

  function build(el) {
    var cfg = JSON.parse(el.getAttribute('data-config'));
    var name = el.id;
    var box = el.querySelector('.web-panel-filter');
    var items = el.querySelector('.web-panel-items');
    var offset = 0, done = false, loading = false;

    function add(row) {
      var item = document.createElement('div');
      item.className = 'web-panel-item';
      item.style.minHeight = cfg.itemHeight + 'px';
      item.setAttribute('data-key', row.key);
      item.title = row.cells.hint || '';
      var pic = document.createElement('img');
      pic.width = 32;
      pic.height = 32;
      pic.alt = '';
      if (row.cells.picture) pic.src = row.cells.picture;
      var caption = document.createElement('div');
      caption.className = 'web-panel-caption';
      caption.innerHTML = row.cells.caption || '';  // escaped by the server unless code built it
      item.appendChild(pic);
      item.appendChild(caption);
      item.addEventListener('click', function () {
        items.querySelectorAll('.web-panel-item.selected').forEach(function (s) { s.classList.remove('selected'); });
        item.classList.add('selected');
        if ((cfg.events || []).indexOf('click') >= 0) web.event(name, 'click', row.key);
      });
      items.appendChild(item);
    }

    function more(fresh) {
      if (fresh) { offset = 0; done = false; }
      else if (done || loading) return;
      loading = true;
      el.removeAttribute('data-ready');
      var request = { offset: offset, limit: kWindow, total: false, filter: {} };
      if (box.value.trim() !== '') request.filter.TEXT = box.value.trim();
      web.fetchData(name, request).then(function (a) {
        loading = false;
        if (!a) return;
        if (fresh) items.textContent = '';
        a.rows.forEach(add);
        offset += a.rows.length;
        done = a.rows.length < kWindow;
        el.setAttribute('data-count', String(offset));
        el.setAttribute('data-ready', '1');
        if (!done && items.scrollHeight <= items.clientHeight) more(false);
      });
    }

    box.addEventListener('input', web.debounce(function () { more(true); }, 250));
    items.addEventListener('scroll', function () {
      if (items.scrollTop + items.clientHeight >= items.scrollHeight - 3 * cfg.itemHeight) more(false);
    });
    el.webPanelList = true;
    more(true);
  }

  function init(root) {
    var list = Array.prototype.slice.call((root || document).querySelectorAll('[data-wc=panellist]'));
    if (root && root.getAttribute && root.getAttribute('data-wc') === 'panellist') list.push(root);
    list.forEach(function (el) { if (!el.webPanelList) build(el); });
  }

  (window.webControls = window.webControls || []).push(init);
})();
