// Put at the end of a copy of a report page: once the page has loaded and drawn, checks the
// map and the controls and writes the findings into the element "probe-result" for --dump-dom.
window.addEventListener('load', function () {
  var problems = (window.__probeErrors || []).map(function (e) { return 'script error: ' + e; });
  var canvas = document.getElementById('canvas');
  var people = [];
  for (var id in persons) if (id !== 'dummy') people.push(persons[id]);
  if (people.length < 10) problems.push('only ' + people.length + ' friends in the report');
  if (typeof my_name !== 'string' || my_name === '') problems.push('no my_name');

  function dark(d, i) { return d[i + 3] > 0 && (d[i] < 190 || d[i + 1] < 190 || d[i + 2] < 190); }
  function orange(d, i) { return d[i] > 200 && d[i + 1] > 100 && d[i + 1] < 160 && d[i + 2] < 80; }
  // The header page may draw the layout shifted on a wider canvas.
  var origin = (window.krugovid && krugovid.origin) || {x: 0, y: 0};
  function any(ctx, x, y, w, h, test) {
    var d = ctx.getImageData(Math.round(x + origin.x), Math.round(y + origin.y), w, h).data;
    for (var i = 0; i < d.length; i += 4) if (test(d, i)) return true;
    return false;
  }

  if (!canvas) {
    problems.push('no canvas');
  } else {
    var ctx = canvas.getContext('2d');
    var corner = ctx.getImageData(2, 2, 1, 1).data;
    if (corner[0] < 250 || corner[1] < 250 || corner[2] < 250) problems.push('the background is not white');
    var noPoint = people.filter(function (p) { return !any(ctx, p.x - 2, p.y - 2, 5, 5, dark); });
    if (noPoint.length) problems.push(noPoint.length + ' friends without a point, e.g. ' + noPoint[0].name);
    // The name stands on the outer side: left of the point on the left half.
    var noName = people.filter(function (p) {
      return !any(ctx, p.tr ? p.x - 40 : p.x + 8, p.y - 5, 32, 10, dark);
    });
    if (noName.length) problems.push(noName.length + ' friends without a name beside them, e.g. ' + noName[0].name);

    // Pointing at a friend lights up that friend's mutual friends.
    var host = people.filter(function (p) {
      return p.friends.some(function (f) { return persons[f] instanceof Person; });
    })[0];
    if (!host) {
      problems.push('no friend has mutual friends');
    } else {
      var mate = persons[host.friends.filter(function (f) { return persons[f] instanceof Person; })[0]];
      if (any(ctx, mate.x - 1, mate.y - 1, 3, 3, orange)) problems.push('highlighted before pointing');
      var box = canvas.getBoundingClientRect();
      canvas.dispatchEvent(new MouseEvent('mousemove', {
        clientX: box.left + host.x + origin.x, clientY: box.top + host.y + origin.y, bubbles: true}));
      if (!any(ctx, mate.x - 1, mate.y - 1, 3, 3, orange)) problems.push('pointing at ' + host.name + ' does not light up ' + mate.name);
      canvas.dispatchEvent(new MouseEvent('mouseleave'));
      if (any(ctx, mate.x - 1, mate.y - 1, 3, 3, orange)) problems.push('the highlight stays after the pointer leaves');
    }
  }

  for (var n = 0; n < 7; ++n) {
    var button = document.getElementById('show' + n);
    if (!button) { problems.push('no control show' + n); continue; }
    button.click();
    for (var k = 0; k < 7; ++k) {
      var block = document.getElementById('group' + k);
      if (!block) { if (n === 0) problems.push('no block group' + k); continue; }
      var shown = getComputedStyle(block).display !== 'none' && block.getBoundingClientRect().height > 0;
      if (shown !== (k === n)) problems.push('control ' + n + ' leaves group' + k + (shown ? ' shown' : ' hidden'));
    }
  }
  var first = document.getElementById('show0');
  if (first) first.click();

  var out = document.createElement('pre');
  out.id = 'probe-result';
  out.textContent = problems.length ? 'probe: FAIL\n' + problems.join('\n') : 'probe: ok, ' + people.length + ' friends';
  document.body.appendChild(out);
});
