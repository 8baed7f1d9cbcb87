/* Data grids (data_grid.h) on Tabulator: rows come from the data route, one window at a time. */
(function () {
  'use strict';
  var loaded = {};
  function load(url) {
    if (!loaded[url]) {
      loaded[url] = new Promise(function (resolve, reject) {
        var css = /\.css$/.test(url);
        var el = document.createElement(css ? 'link' : 'script');
        if (css) { el.rel = 'stylesheet'; el.href = url; } else { el.src = url; }
        el.onload = resolve;
        el.onerror = function () { reject(new Error('could not load ' + url)); };
        document.head.appendChild(el);
      });
    }
    return loaded[url];
  }

  function text(value) { return document.createTextNode(value === undefined || value === null ? '' : String(value)); }
  function keyOf(row) { return row.getData().__key; }

  function readCookie(name) {
    var parts = document.cookie ? document.cookie.split('; ') : [];
    for (var i = 0; i < parts.length; i++) {
      var eq = parts[i].indexOf('=');
      if (parts[i].slice(0, eq) === name) {
        try { return JSON.parse(decodeURIComponent(parts[i].slice(eq + 1))); } catch (e) { return null; }
      }
    }
    return null;
  }

  // The saved order, widths and hidden columns, applied only when they name exactly the grid's
  // columns (a changed column set drops them).
  function applyState(columns, saved) {
    if (!Array.isArray(saved) || saved.length !== columns.length) return columns;
    var byField = {};
    columns.forEach(function (c) { byField[c.field] = c; });
    var out = [];
    for (var i = 0; i < saved.length; i++) {
      var s = saved[i];
      if (!s || typeof s.f !== 'string' || !byField.hasOwnProperty(s.f)) return columns;
      var c = byField[s.f];
      delete byField[s.f];
      var w = parseInt(s.w, 10);
      if (w >= 20 && w <= 3000) {
        if (/\bweb-grid-number\b/.test(c.cssClass || '')) c.minWidth = w;  // an amount's column only grows
        else c.width = w;
      }
      if (s.v === 0) c.visible = false;
      else if (s.v === 1) c.visible = true;
      out.push(c);
    }
    return out;
  }

  function saveState(table, name) {
    var state = table.getColumns().map(function (c) {
      return { f: c.getField(), w: Math.round(c.getWidth()), v: c.isVisible() ? 1 : 0 };
    });
    document.cookie = name + '=' + encodeURIComponent(JSON.stringify(state)) + '; path=/; max-age=31536000; SameSite=Lax' +
      (location.protocol === 'https:' ? '; Secure' : '');
  }

  function build(el) {
    var cfg = JSON.parse(el.getAttribute('data-config'));
    var name = el.id;
    var hidden = el.querySelector('input[data-v]');
    var events = cfg.events || [];
    var totals = null;
    // A grid without a pager still shows every row: it loads them a window of the server's
    // largest size at a time, one after the other, until a window comes back short.
    var loadAll = cfg.paging !== 'pages' && cfg.paging !== 'scroll';
    var scrolled = cfg.paging === 'scroll';

    var columns = cfg.columns.map(function (c) {
      var col = { field: c.field, title: c.title, headerSort: !!c.sortable, visible: !c.hidden };
      var choices = c.choices || [];
      var classes = [];
      if (c.width) col.width = c.width;
      if (c.kind === 'number') {
        // Sized to its widest value or title, at least the width asked for: amounts are never cut.
        if (col.width) { col.minWidth = col.width; delete col.width; }
        col.hozAlign = 'right'; col.headerHozAlign = 'right'; classes.push('web-grid-number');
      }
      if (c.total) classes.push('web-grid-total');
      if (classes.length) col.cssClass = classes.join(' ');
      if (c.kind === 'check') {
        col.hozAlign = 'center';
        col.headerHozAlign = 'center';
        col.formatter = function (cell) {
          var box = document.createElement('input');
          box.type = 'checkbox';
          box.disabled = true;
          box.className = 'web-grid-check';
          box.checked = cell.getValue() === '1' || cell.getValue() === 'true';
          return box;
        };
      } else if (c.kind === 'email') {
        col.formatter = function (cell) {
          var v = cell.getValue() == null ? '' : String(cell.getValue());
          if (!v.trim()) return text('');
          var a = document.createElement('a');
          a.href = 'mailto:' + v.trim();
          a.textContent = v;
          return a;
        };
      } else if (c.kind === 'markup') {
        col.formatter = 'html';  // the server escapes what code did not build
      } else if (c.kind === 'link' || c.kind === 'button') {
        col.formatter = function (cell) {
          var b = document.createElement(c.kind === 'link' ? 'a' : 'button');
          if (c.kind === 'link') b.href = '#';
          else b.type = 'button';
          b.className = 'web-grid-' + c.kind;
          b.textContent = c.kind === 'link' ? String(cell.getValue() == null ? '' : cell.getValue()) : (c.caption || '');
          return b;
        };
        col.cellClick = function (e, cell) {
          e.preventDefault();
          var row = cell.getRow();
          row.getTable().deselectRow();
          row.select();
          if (events.indexOf('click:' + c.field) >= 0) web.event(name, 'click:' + c.field, keyOf(row));
        };
      } else if (c.kind === 'combo') {
        // A cell holds an item's position once known (a number), else the text the server sent.
        col.formatter = function (cell) {
          var v = cell.getValue();
          return text(typeof v === 'number' ? choices[v] : v);
        };
      } else {
        col.formatter = function (cell) { return text(cell.getValue()); };
      }
      if (c.kind === 'combo') {
        // Items by position: the values stay on the server. Texts are drawn as text, never markup.
        var items = choices.map(function (t, i) { return { label: t, value: i }; });
        var itemText = function (label) { var s = document.createElement('span'); s.textContent = label; return s; };
        if (c.filterable) {
          col.headerFilter = 'list';
          col.headerFilterParams = { values: [{ label: 'All', value: '' }].concat(items), itemFormatter: itemText };
          col.headerFilterFunc = '=';
        }
        if (c.editable) {
          col.editor = 'list';
          col.editorParams = { values: items, itemFormatter: itemText };
        }
      } else {
        if (c.filterable) col.headerFilter = 'input';
        if (c.editable) col.editor = 'input';
      }
      if (c.total) {
        col.bottomCalc = function () {
          var v = totals && totals[c.field];
          return v === undefined || v === null ? '' : v;
        };
        col.bottomCalcFormatter = function (cell) { return text(cell.getValue()); };
      }
      return col;
    });
    var comboTexts = {};
    cfg.columns.forEach(function (c) { if (c.kind === 'combo') comboTexts[c.field] = c.choices || []; });
    if (cfg.cookie) columns = applyState(columns, readCookie(cfg.cookie));

    var opts = {
      columns: columns,
      index: '__key',
      layout: 'fitDataFill',
      movableColumns: true,
      selectableRows: 1,
      sortMode: 'remote',
      filterMode: 'remote',
      ajaxURL: 'data',
      ajaxRequestFunc: function (url, config, params) {
        var request = { offset: 0, limit: 1000, sort: [], filter: {} };
        if (params.page && params.size) {
          request.offset = (params.page - 1) * params.size;
          request.limit = params.size;
        }
        if (scrolled) request.total = false;  // the rows end at a window shorter than asked for
        (params.sort || []).forEach(function (s) { request.sort.push({ column: s.field, dir: s.dir }); });
        (params.filter || []).forEach(function (f) {
          if (f.value !== '' && f.value !== null && f.value !== undefined) request.filter[f.field] = String(f.value);
        });
        return web.fetchData(name, request).then(function (a) {
          if (!a) throw new Error('no rows');
          totals = a.totals || null;
          var data = a.rows.map(function (r) {
            var row = {};
            Object.keys(r.cells).forEach(function (k) {
              var list = comboTexts[k];
              var at = list ? list.indexOf(r.cells[k]) : -1;
              row[k] = at >= 0 ? at : r.cells[k];
            });
            row.__key = r.key;
            return row;
          });
          if (typeof a.total === 'number') el.setAttribute('data-total', String(a.total));
          if (scrolled || loadAll) return { last_page: data.length < params.size ? params.page : params.page + 1, data: data };
          return { last_page: Math.max(1, Math.ceil(a.total / (params.size || 1))), data: data };
        });
      }
    };
    if (cfg.height) opts.height = cfg.height;
    if (cfg.sort) opts.initialSort = [{ column: cfg.sort.column, dir: cfg.sort.dir }];
    var sizes = cfg.pageSizes || [];
    if (cfg.paging === 'pages') {
      opts.pagination = true;
      opts.paginationMode = 'remote';
      opts.paginationSize = sizes[0] || 50;
      if (sizes.length > 1) opts.paginationSizeSelector = sizes;
    } else if (cfg.paging === 'scroll') {
      opts.progressiveLoad = 'scroll';
      opts.paginationSize = sizes[0] || 100;
      if (!opts.height) opts.height = 400;
    } else if (loadAll) {
      opts.progressiveLoad = 'load';
      opts.paginationSize = 1000;   // the server's largest window
    }

    var table = new Tabulator(el.querySelector('.web-grid-table'), opts);
    el.webTable = table;
    labelCells(el, cfg.columns);
    if (!cfg.alternating) el.classList.add('web-grid-plain');
    table.on('rowSelectionChanged', function (data) {
      var key = data.length ? data[0].__key : '';
      hidden.value = key;
      if (key && events.indexOf('select') >= 0) web.event(name, 'select', key);
    });
    table.on('rowClick', function (e, row) {
      if (events.indexOf('click') >= 0) web.event(name, 'click', keyOf(row));
    });
    table.on('rowDblClick', function (e, row) {
      if (events.indexOf('dblclick') >= 0) web.event(name, 'dblclick', keyOf(row));
    });
    table.on('cellEdited', function (cell) {
      var v = cell.getValue();
      if (comboTexts[cell.getField()]) {
        // a combo sends the position of the item chosen; anything else is no choice
        if (typeof v === 'number') web.event(name, 'edit', JSON.stringify({ key: keyOf(cell.getRow()), column: cell.getField(), item: v }));
        else cell.restoreOldValue();
        return;
      }
      web.event(name, 'edit', JSON.stringify({
        key: keyOf(cell.getRow()), column: cell.getField(), value: v === undefined || v === null ? '' : String(v)
      }));
    });
    table.on('dataProcessed', function () { el.setAttribute('data-ready', '1'); });
    table.on('renderComplete', function () { widenNumbers(el, table); });
    if (cfg.navigator && cfg.navigator.bar !== false) navigator(el, name, cfg, table);
    if (cfg.cookie) {
      ['columnResized', 'columnMoved', 'columnVisibilityChanged'].forEach(function (ev) {
        table.on(ev, function () { saveState(table, cfg.cookie); });
      });
    }
  }

  // An amount is never cut: a number column grows to its widest cell shown, a later page's rows and
  // the totals included (the library sizes it to the first rows only).
  function widenNumbers(el, table) {
    if (window.matchMedia('(max-width: 600px)').matches) return;  // stacked rows (data_grid.css)
    var need = {};
    var cells = el.querySelectorAll('.tabulator-cell.web-grid-number[tabulator-field]');
    for (var i = 0; i < cells.length; i++) {
      var extra = cells[i].scrollWidth - cells[i].clientWidth;
      var field = cells[i].getAttribute('tabulator-field');
      if (extra > 0 && !(need[field] >= extra)) need[field] = extra;
    }
    Object.keys(need).forEach(function (field) {
      var col = table.getColumn(field);
      if (col) col.setWidth(Math.ceil(col.getWidth() + need[field] + 1));
    });
  }

  // Every cell carries its column's title (data-title): at a phone's width data_grid.css stacks a
  // row's cells, each under that title, instead of columns beyond the screen's edge.
  function labelCells(el, columns) {
    var titles = {};
    columns.forEach(function (c) { titles[c.field] = c.title || ''; });
    function label() {
      var cells = el.querySelectorAll('.tabulator-cell[tabulator-field]:not([data-title])');
      for (var i = 0; i < cells.length; i++) {
        var t = titles[cells[i].getAttribute('tabulator-field')];
        cells[i].setAttribute('data-title', t === undefined ? '' : t);
      }
    }
    new MutationObserver(label).observe(el, { childList: true, subtree: true });
    label();
  }

  // --- the navigator bar: view, the grid's edit form, delete (all on the selected row) ---
  var forms = {};  // open edit forms by grid name (the grid may be drawn again under them)

  function selectedRow(table) {
    var rows = table.getSelectedRows();
    if (!rows.length) { web.notify('Please select a row first.', 'warning'); return null; }
    return rows[0];
  }

  function shownValue(c, value) {
    if (c.kind === 'combo') return typeof value === 'number' ? (c.choices || [])[value] : value;
    if (c.kind === 'check') return value === '1' || value === 'true' ? 'Yes' : 'No';
    return value;
  }

  function dialog(box, title, buttons, close) {
    document.body.appendChild(box);
    $(box).dialog({ modal: true, width: 480, title: title, buttons: buttons,
      close: function () { $(this).dialog('destroy'); box.remove(); if (close) close(); } });
  }

  function viewRow(cfg, row) {
    var box = document.createElement('div');
    box.className = 'web-grid-view';
    var table = document.createElement('table');
    var data = row.getData();
    cfg.columns.forEach(function (c) {
      if (c.view === false || c.kind === 'button') return;
      var tr = table.insertRow();
      tr.setAttribute('data-field', c.field);
      var th = document.createElement('th');
      th.appendChild(text(c.title));
      tr.appendChild(th);
      tr.insertCell().appendChild(text(shownValue(c, data[c.field])));
    });
    box.appendChild(table);
    dialog(box, 'View ' + cfg.navigator.title, [{ text: 'Close', click: function () { $(this).dialog('close'); } }]);
  }

  function editRow(name, cfg, row) {
    var data = row.getData();
    var box = document.createElement('form');
    box.className = 'web-grid-form';
    box.setAttribute('data-grid', name);
    var general = document.createElement('div');
    general.className = 'web-grid-form-error';
    box.appendChild(general);
    var inputs = {};
    cfg.columns.forEach(function (c) {
      if (!c.form) return;
      var line = document.createElement('label');
      line.setAttribute('data-field', c.field);
      var caption = document.createElement('span');
      caption.appendChild(text(c.title));
      line.appendChild(caption);
      var input;
      if (c.kind === 'combo') {
        input = document.createElement('select');
        (c.choices || []).forEach(function (t, i) {
          var o = document.createElement('option');
          o.value = String(i);
          o.textContent = t;
          input.appendChild(o);
        });
        input.value = typeof data[c.field] === 'number' ? String(data[c.field]) : '';
      } else {
        input = document.createElement('input');
        input.type = 'text';
        input.value = data[c.field] === undefined || data[c.field] === null ? '' : String(data[c.field]);
      }
      input.name = c.field;
      line.appendChild(input);
      var error = document.createElement('span');
      error.className = 'web-field-error';
      line.appendChild(error);
      box.appendChild(line);
      inputs[c.field] = input;
    });
    var save = function () {
      var values = {};
      Object.keys(inputs).forEach(function (f) {
        var input = inputs[f];
        values[f] = input.tagName === 'SELECT' ? (input.value === '' ? null : Number(input.value)) : input.value;
      });
      web.event(name, 'form', JSON.stringify({ key: data.__key, values: values }));
    };
    box.addEventListener('submit', function (e) { e.preventDefault(); save(); });
    forms[name] = box;
    dialog(box, 'Edit ' + cfg.navigator.title, [
      { text: 'Save', click: save },
      { text: 'Cancel', click: function () { $(this).dialog('close'); } }
    ], function () { if (forms[name] === box) delete forms[name]; });
  }

  // The server's answer to the form's Save: errors stay on the form, "done" closes it.
  window.webOps = window.webOps || {};
  window.webOps.gridForm = function (a) {
    var box = forms[a.id];
    if (!box) return;
    if (a.done) { $(box).dialog('close'); return; }
    box.querySelector('.web-grid-form-error').textContent = a.error || '';
    box.querySelectorAll('label[data-field]').forEach(function (line) {
      var f = line.getAttribute('data-field');
      line.querySelector('.web-field-error').textContent = (a.errors && a.errors[f]) || '';
    });
  };

  function rowByKey(table, key) {
    var rows = table.getRows();
    for (var i = 0; i < rows.length; i++) if (keyOf(rows[i]) === key) return rows[i];
    return null;
  }

  // The page's own Edit button (DataGrid::openForm): the grid's edit form for the row of that key.
  window.webOps.gridOpenForm = function (a) {
    var el = document.getElementById(a.id);
    if (!el || !el.webTable) return;
    var row = rowByKey(el.webTable, a.key);
    if (row) editRow(a.id, JSON.parse(el.getAttribute('data-config')), row);
  };

  // The grid's search dialog (DataGrid::openSearch): a text for each filterable column, found
  // anywhere in it (the column's filter); Reset clears them.
  window.webOps.gridSearch = function (a) {
    var el = document.getElementById(a.id);
    if (!el || !el.webTable) return;
    var table = el.webTable;
    var cfg = JSON.parse(el.getAttribute('data-config'));
    var box = document.createElement('form');
    box.className = 'web-grid-form web-grid-search';
    box.setAttribute('data-grid', a.id);
    var inputs = {};
    cfg.columns.forEach(function (c) {
      if (!c.filterable || c.kind === 'combo') return;
      var line = document.createElement('label');
      line.setAttribute('data-field', c.field);
      var caption = document.createElement('span');
      caption.appendChild(text(c.title));
      line.appendChild(caption);
      var op = document.createElement('span');
      op.className = 'web-grid-search-op';
      op.appendChild(text('contains'));
      line.appendChild(op);
      var input = document.createElement('input');
      input.type = 'text';
      input.name = c.field;
      input.value = table.getHeaderFilterValue(c.field) || '';
      line.appendChild(input);
      box.appendChild(line);
      inputs[c.field] = input;
    });
    var find = function () {
      Object.keys(inputs).forEach(function (f) { table.setHeaderFilterValue(f, inputs[f].value); });
      $(box).dialog('close');
    };
    box.addEventListener('submit', function (e) { e.preventDefault(); find(); });
    dialog(box, 'Search', [
      { text: 'Find', click: find },
      { text: 'Reset', click: function () { Object.keys(inputs).forEach(function (f) { inputs[f].value = ''; }); find(); } },
      { text: 'Cancel', click: function () { $(this).dialog('close'); } }
    ]);
  };

  function navigator(el, name, cfg, table) {
    var nav = cfg.navigator;
    var bar = document.createElement('div');
    bar.className = 'web-grid-nav';
    function button(label, cls, act) {
      var b = document.createElement('button');
      b.type = 'button';
      b.className = 'web-grid-nav-' + cls;
      b.textContent = label;
      b.addEventListener('click', function () {
        var row = selectedRow(table);
        if (row) act(row);
      });
      bar.appendChild(b);
    }
    if (nav.view) button('View', 'view', function (row) { viewRow(cfg, row); });
    if (nav.edit) button('Edit', 'edit', function (row) { editRow(name, cfg, row); });
    if (nav.del) button('Delete', 'del', function (row) { web.event(name, 'delete', keyOf(row)); });
    el.appendChild(bar);
  }

  function init(root) {
    var list = Array.prototype.slice.call((root || document).querySelectorAll('[data-wc=grid]'));
    if (root && root.getAttribute && root.getAttribute('data-wc') === 'grid') list.push(root);
    list = list.filter(function (el) { return !el.webTable; });
    if (!list.length) return;
    Promise.all([load('/lib/tabulator/tabulator.min.css'), load('/css/data_grid.css'), load('/lib/tabulator/tabulator.min.js')])
      .then(function () { list.forEach(function (el) { if (!el.webTable && el.isConnected) build(el); }); })
      .catch(function (e) { web.notify('The grid could not be shown: ' + e.message, 'error'); });
  }

  // A grid drawn inside a hidden tab page takes its size once the tab is shown.
  if (window.jQuery) {
    window.jQuery(document).on('tabsactivate', function (e, ui) {
      if (!ui || !ui.newPanel) return;
      ui.newPanel.find('[data-wc=grid]').each(function () { if (this.webTable) this.webTable.redraw(true); });
    });
  }

  (window.webControls = window.webControls || []).push(init);
})();
