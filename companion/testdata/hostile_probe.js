// Put at the end of a copy of a report page whose friends carry hostile texts. Any script of
// theirs that runs calls parent.postMessage('pwned:...') or sets window.__pwned. The probe
// points at everything, presses every control, types every name into every text box, loads
// the statistics text area's text as a page of its own, then writes its findings into the
// element "probe-result" for --dump-dom. `expected` maps ids to the names the report must show, `expectedMyName` is the user's.
(function () {
  var problems = (window.__probeErrors || []).map(function (e) { return 'script error: ' + e; });
  window.addEventListener('message', function (e) {
    if (String(e.data).indexOf('pwned') === 0) problems.push('a hostile script ran: ' + e.data);
  });

  function structure() {
    if (typeof persons !== 'object') { problems.push('the data script did not run'); return; }
    var ids = Object.keys(persons).filter(function (id) { return id !== 'dummy'; });
    if (ids.length !== Object.keys(expected).length)
      problems.push(ids.length + ' friends in the data script, not ' + Object.keys(expected).length);
    ids.forEach(function (id) {
      if (!(id in expected)) { problems.push('unknown friend ' + id); return; }
      // The header page's Person decides what it keeps; where it keeps the name, it is exact.
      var name = persons[id] && persons[id].name;
      if (typeof name === 'string' && name !== expected[id])
        problems.push('friend ' + id + ' shows as ' + JSON.stringify(name) + ', not ' + JSON.stringify(expected[id]));
    });
    if (my_name !== expectedMyName) problems.push('my_name is ' + JSON.stringify(my_name));
    for (var k = 0; k < 7; ++k) {
      if (document.querySelectorAll('#group' + k).length !== 1)
        problems.push(document.querySelectorAll('#group' + k).length + ' elements with id group' + k);
    }
    if (!document.getElementById('canvas')) problems.push('no canvas');
    var area = document.querySelector('#group2 textarea');
    if (!area) problems.push('no text area in group2');
    else if (area.value.indexOf('<img') >= 0 || area.value.indexOf('<script') >= 0)
      problems.push('the text area holds live markup');
    document.querySelectorAll('a[href]').forEach(function (a) {
      if (!/^https?:$/.test(a.protocol)) problems.push('a link to ' + a.getAttribute('href'));
    });
  }

  function poke() {
    document.querySelectorAll('canvas').forEach(function (canvas) {
      var box = canvas.getBoundingClientRect();
      for (var gx = 0; gx < 24; ++gx)
        for (var gy = 0; gy < 24; ++gy) {
          var at = {clientX: box.left + box.width * (gx + 0.5) / 24,
                    clientY: box.top + box.height * (gy + 0.5) / 24, bubbles: true};
          canvas.dispatchEvent(new MouseEvent('mousemove', at));
          if ((gx + gy) % 7 === 0) canvas.dispatchEvent(new MouseEvent('click', at));
        }
    });
    document.querySelectorAll('button, input[type=checkbox], input[type=radio]').forEach(function (b) {
      b.click();
    });
    document.querySelectorAll('input[type=text], input[type=search], input:not([type])').forEach(function (box) {
      Object.keys(expected).forEach(function (id) {
        box.value = expected[id];
        box.dispatchEvent(new Event('input', {bubbles: true}));
        box.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));
      });
    });
  }

  // The text area's text is what a user copies into a blog: it must run nothing either.
  function copied() {
    var area = document.querySelector('#group2 textarea');
    if (!area) return;
    var frame = document.createElement('iframe');
    frame.srcdoc = area.value;
    document.body.appendChild(frame);
  }

  window.addEventListener('load', function () {
    try { structure(); poke(); copied(); } catch (e) { problems.push('probe: ' + e); }
    setTimeout(function () {
      if (window.__pwned !== undefined) problems.push('a hostile script ran: ' + window.__pwned);
      var out = document.createElement('pre');
      out.id = 'probe-result';
      out.textContent = problems.length ? 'probe: FAIL\n' + problems.join('\n') : 'probe: ok';
      document.body.appendChild(out);
    }, 1500);
  });
})();
