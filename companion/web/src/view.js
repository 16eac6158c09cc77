// Drawing the map on a canvas. The lines are drawn once per view into an offscreen layer; a
// hover, a pin or a lit community only paints its own lines, the points and the names over a
// copy of it. Until `showDensity()`, the layer holds the rings alone, and until `showNames()`
// no friend's name is placed: the first frame comes without the lines' density and the names,
// which take most of a full draw.
import {addSegment, clipSegment, shadeCurve, shade} from './density.js';
import {placeLabels, placeCaptions, placeArcNames} from './labels.js';
import {NO_COMMUNITY_COLOUR} from './communities.js';

const BACKGROUND = [255, 255, 255];
export const LINE_COLOUR = '#36638e';
const LINE_COLOR = [1, 3, 5].map((k) => parseInt(LINE_COLOUR.slice(k, k + 2), 16));
const FOCUS = '#d35400';
const FOCUS_MATE = '#e67e22';
const NEW_MARK = '#222';
const ARC_FONT = 'bold 12px "DejaVu Sans", Arial, sans-serif';
const ARC_NAME_HEIGHT = 16;
const ARC_NAME_WIDTH = 190;
// How many of the largest communities are named on their arcs: those with colours of their own.
const ARC_NAMES = 8;
const FONT = '11px "DejaVu Sans", Arial, sans-serif';
const NAME_FONT = 'bold 12px "DejaVu Sans", Arial, sans-serif';
const CAPTION_FONT = 'bold 14px "DejaVu Sans", Arial, sans-serif';
const CAPTION_COLOUR = '#36638e';
const LABEL_HEIGHT = 13;
const CAPTION_HEIGHT = 18;
const MAX_NAME_CANDIDATES = 5000;

export const STAR_RADIUS = 4.5;
// The saved picture's bands, in CSS pixels: the title above the map, the legend's rows below.
export const PICTURE_TITLE = 30;
const PICTURE_TITLE_FONT = 'bold 15px "DejaVu Sans", Arial, sans-serif';
const PICTURE_PAD = 10;
const LEGEND_ROW = 18;

/** The legend's items in rows no wider than `width`: [[{colour, text, x}]]. */
export function legendRows(items, measure, width) {
  const rows = [];
  let row = null;
  let x = 0;
  for (const item of items) {
    const w = 14 + measure(item.text) + 16;
    if (!row || (x + w > width && row.length)) {
      rows.push((row = []));
      x = 0;
    }
    row.push({...item, x: PICTURE_PAD + x});
    x += w;
  }
  return rows;
}

/** Adds a five-pointed star of outer radius r round (x, y) to `path`. */
function starPath(path, x, y, r) {
  for (let k = 0; k < 10; k++) {
    const a = -Math.PI / 2 + (k * Math.PI) / 5;
    const d = k % 2 ? r * 0.45 : r;
    if (k) path.lineTo(x + d * Math.cos(a), y + d * Math.sin(a));
    else path.moveTo(x + d * Math.cos(a), y + d * Math.sin(a));
  }
  path.closePath();
}

/** Appends a timing, keeping the last thousand. */
export function keepLast(list, value) {
  list.push(value);
  if (list.length > 1000) list.splice(0, list.length - 1000);
}

const rgb = (c) => `rgb(${c[0]}, ${c[1]}, ${c[2]})`;

export class MapView {
  /**
   * canvas: where to draw; model: see model.js; facts: {communities: {of, list}, pageRead,
   * isNew} (the last two null when the report does not tell); captions: the body's caption
   * elements, one per circle, or null to write the captions on the canvas (a saved picture).
   * The view draws `state` (see main.js) at the transform {k, x, y}: screen = model * k + (x, y).
   */
  constructor(canvas, model, facts, captions = null) {
    this.canvas = canvas;
    this.ctx = canvas.getContext('2d');
    this.model = model;
    this.facts = facts;
    this.captions = captions;
    this.transform = {k: 1, x: 0, y: 0};
    this.base = null;
    this.baseKey = '';
    this.labels = [];
    this.labelKey = '';
    this.captionBoxes = [];
    this.widths = new Map();
    this.charWidths = new Map();
    this.unitWidths = new Float32Array(0x10000).fill(-1);
    this.groups = new Map();
    this.innerLines = new Map();
    this.circleOf = Uint8Array.from(model.people, (p) => p.circle);
    this.incidentLines = null;
    this.measureCaptions();
    this.timings = {baseMs: [], frameMs: []};
    this.density = false;
    this.names = false;
    this.arcs = null;
    this.arcKey = null;
    this.arcNames = [];
  }

  /** The captions' sizes, in the font the caption elements show them in (smaller on a phone). */
  measureCaptions() {
    const el = this.captions && this.captions.find(Boolean);
    const style = el && getComputedStyle(el);
    this.ctx.font = style && style.fontSize ? `${style.fontWeight} ${style.fontSize} ${style.fontFamily}` : CAPTION_FONT;
    const h = style ? parseFloat(style.height) || CAPTION_HEIGHT : CAPTION_HEIGHT;
    this.captionSizes = this.model.circles.map((c) => ({w: Math.ceil(this.ctx.measureText(c.label).width) + 10, h}));
  }

  /** From now on the layer carries the lines' density. */
  showDensity() {
    this.density = true;
  }

  /** From now on the friends' names are placed. */
  showNames() {
    this.names = true;
  }

  /** Sizes the canvas to width by height CSS pixels, at `ratio` device pixels to one. */
  resize(width, height, ratio = window.devicePixelRatio || 1) {
    this.width = width;
    this.height = height;
    this.ratio = ratio;
    this.canvas.width = Math.round(width * ratio);
    this.canvas.height = Math.round(height * ratio);
    this.measureCaptions();
    if (this.canvas.style) {
      this.canvas.style.width = width + 'px';
      this.canvas.style.height = height + 'px';
    }
    this.base = null;
    this.baseKey = '';
  }

  /** The transform that shows every circle whole, with room for the names at the sides. */
  fitTransform() {
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    for (const c of this.model.circles) {
      x0 = Math.min(x0, c.cx - c.r);
      x1 = Math.max(x1, c.cx + c.r);
      y0 = Math.min(y0, c.cy - c.r);
      y1 = Math.max(y1, c.cy + c.r);
    }
    const marginX = Math.min(150, this.width * 0.12);
    // Room above the outer ring for its caption.
    const marginY = CAPTION_HEIGHT + 16;
    const k = Math.max(1e-6, Math.min((this.width - 2 * marginX) / (x1 - x0), (this.height - 2 * marginY) / (y1 - y0)));
    return {k, x: this.width / 2 - ((x0 + x1) / 2) * k, y: this.height / 2 - ((y0 + y1) / 2) * k};
  }

  screenX(state, i) {
    return state.positions[2 * i] * this.transform.k + this.transform.x;
  }
  screenY(state, i) {
    return state.positions[2 * i + 1] * this.transform.k + this.transform.y;
  }

  pointRadius() {
    return Math.max(2.5, Math.min(5, 1.5 + this.transform.k * 2));
  }

  /** The colour of friend i's point. */
  colourOf(state, i) {
    if (state.colour === 'community') {
      const c = this.facts.communities.of[i];
      return c >= 0 ? this.facts.communities.list[c].colour : NO_COMMUNITY_COLOUR;
    }
    return this.model.circles[this.model.people[i].circle].color;
  }

  /** The friends by the colour of their points: [{colour, members}]. */
  pointGroups(state) {
    let groups = this.groups.get(state.colour);
    if (!groups) {
      if (state.colour === 'community') {
        const {of, list} = this.facts.communities;
        const none = [];
        of.forEach((c, i) => c < 0 && none.push(i));
        groups = list.map((c) => ({colour: c.colour, members: c.members})).concat([{colour: NO_COMMUNITY_COLOUR, members: none}]);
      } else {
        groups = this.model.circles.map((c) => ({colour: c.color, members: c.members}));
      }
      this.groups.set(state.colour, groups);
    }
    return groups;
  }

  /** The lines at friend i, listed for every friend at the first call (the first hover, not the first frame). */
  incident(i) {
    if (!this.incidentLines) {
      const {edges, people} = this.model;
      this.incidentLines = people.map(() => []);
      for (let e = 0; e < edges.length; e += 2) {
        this.incidentLines[edges[e]].push(e / 2);
        this.incidentLines[edges[e + 1]].push(e / 2);
      }
    }
    return this.incidentLines[i];
  }

  /** The lines between two members of community c. */
  linesOf(c) {
    let lines = this.innerLines.get(c);
    if (!lines) {
      const {of} = this.facts.communities;
      const {edges} = this.model;
      lines = [];
      for (let e = 0; e < edges.length; e += 2) if (of[edges[e]] === c && of[edges[e + 1]] === c) lines.push(e / 2);
      this.innerLines.set(c, lines);
    }
    return lines;
  }

  /** The visible friend nearest (x, y), in CSS pixels, within reach; else -1. */
  personAt(state, x, y) {
    let best = -1;
    let bestD = Math.max(8, this.pointRadius() + 3) ** 2;
    const {people} = this.model;
    for (let i = 0; i < people.length; i++) {
      if (!state.showPoints[people[i].circle]) continue;
      const d = (this.screenX(state, i) - x) ** 2 + (this.screenY(state, i) - y) ** 2;
      if (d < bestD) {
        bestD = d;
        best = i;
      }
    }
    return best;
  }

  lineShown(state, e) {
    const {edges} = this.model;
    return state.showLines[this.circleOf[edges[2 * e]]] && state.showLines[this.circleOf[edges[2 * e + 1]]];
  }

  /** Calls fn(x, y, move) along line e in model coordinates. */
  eachLinePoint(state, e, fn) {
    const {edges} = this.model;
    const b = state.bundled;
    if (b) {
      for (let p = b.offsets[e]; p < b.offsets[e + 1]; p++) fn(b.points[2 * p], b.points[2 * p + 1], p === b.offsets[e]);
    } else {
      const pos = state.positions;
      fn(pos[2 * edges[2 * e]], pos[2 * edges[2 * e] + 1], true);
      fn(pos[2 * edges[2 * e + 1]], pos[2 * edges[2 * e + 1] + 1], false);
    }
  }

  /** What the offscreen layer depends on besides the transform. */
  layerKeyOf(state) {
    return [this.width, this.height, state.version, state.showLines.join(), state.showCircle.join(), this.density].join('|');
  }
  baseKeyOf(state) {
    const t = this.transform;
    return [t.k, t.x, t.y, this.layerKeyOf(state)].join('|');
  }

  /** The shown circles' rings, on `c` (a context at CSS pixels). */
  strokeRings(c, state) {
    const {k, x: tx, y: ty} = this.transform;
    c.lineWidth = 1.5;
    c.globalAlpha = 0.55;
    for (const [ci, circle] of this.model.circles.entries()) {
      if (!state.showCircle[ci]) continue;
      c.strokeStyle = circle.color;
      c.beginPath();
      c.arc(circle.cx * k + tx, circle.cy * k + ty, circle.r * k, 0, 2 * Math.PI);
      c.stroke();
    }
    c.globalAlpha = 1;
  }

  /** The offscreen layer: the shaded lines and the circles. */
  renderBase(state) {
    const started = performance.now();
    const W = this.canvas.width;
    const H = this.canvas.height;
    const ratio = this.ratio;
    const base = document.createElement('canvas');
    base.width = W;
    base.height = H;
    const bctx = base.getContext('2d');
    this.shadeLines(state, bctx);
    bctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    this.strokeRings(bctx, state);
    this.base = base;
    this.baseTransform = {...this.transform};
    this.baseKey = this.baseKeyOf(state);
    this.layerKey = this.layerKeyOf(state);
    keepLast(this.timings.baseMs, performance.now() - started);
  }

  /** The lines' density, shaded onto the layer's context `bctx` (at the device's pixels). */
  shadeLines(state, bctx) {
    const ratio = this.ratio;
    const W = this.canvas.width;
    const H = this.canvas.height;
    const {k, x: tx, y: ty} = this.transform;
    const {edges} = this.model;
    const edgeCount = edges.length / 2;
    const shown = new Uint8Array(edgeCount);
    const {circleOf} = this;
    const pos = state.positions;
    // Many long lines in view are summed on a grid of half the resolution: the same shade, a
    // quarter of the work. Only what lies in view counts, so a zoomed view gets the full grid.
    let reach = 0;
    const s1 = k * ratio;
    const x1 = tx * ratio;
    const y1 = ty * ratio;
    for (let e = 0; e < edgeCount; e++) {
      const a = edges[2 * e];
      const b = edges[2 * e + 1];
      if (!state.showLines[circleOf[a]] || !state.showLines[circleOf[b]]) continue;
      shown[e] = 1;
      const ax = pos[2 * a] * s1 + x1;
      const ay = pos[2 * a + 1] * s1 + y1;
      const bx = pos[2 * b] * s1 + x1;
      const by = pos[2 * b + 1] * s1 + y1;
      const length = Math.abs(bx - ax) + Math.abs(by - ay);
      if (ax >= 0 && ay >= 0 && bx >= 0 && by >= 0 && ax <= W && bx <= W && ay <= H && by <= H) reach += length;
      else {
        const t = clipSegment(ax, ay, bx, by, W, H);
        if (t) reach += (t[1] - t[0]) * length;
      }
    }
    const grid = reach > 8e6 ? 0.5 : 1;
    this.grid = grid;
    const gw = Math.ceil(W * grid);
    const gh = Math.ceil(H * grid);
    const s = k * ratio * grid;
    const ox = tx * ratio * grid;
    const oy = ty * ratio * grid;
    const acc = new Float32Array(gw * gh);
    if (state.bundled) {
      let px = 0;
      let py = 0;
      for (let e = 0; e < edgeCount; e++) {
        if (!shown[e]) continue;
        this.eachLinePoint(state, e, (x, y, move) => {
          const sx = x * s + ox;
          const sy = y * s + oy;
          if (!move) addSegment(acc, gw, gh, px, py, sx, sy);
          px = sx;
          py = sy;
        });
      }
    } else {
      for (let e = 0; e < edgeCount; e++) {
        if (!shown[e]) continue;
        const a = edges[2 * e];
        const b = edges[2 * e + 1];
        addSegment(acc, gw, gh, pos[2 * a] * s + ox, pos[2 * a + 1] * s + oy, pos[2 * b] * s + ox, pos[2 * b + 1] * s + oy);
      }
    }
    // The disc is the outer circle on screen.
    const outer = this.model.circles[this.model.circles.length - 1];
    const dcx = outer.cx * s + ox;
    const dcy = outer.cy * s + oy;
    const dr2 = (outer.r * s) ** 2;
    const inside = (i) => ((i % gw) - dcx) ** 2 + (Math.floor(i / gw) - dcy) ** 2 <= dr2;
    const curve = shadeCurve(acc, inside, {zoom: k / this.fitTransform().k});
    this.curve = curve;
    // On the full grid the shade goes straight onto the layer; a half grid is drawn on it enlarged.
    const layer = grid === 1 ? bctx.canvas : document.createElement('canvas');
    if (layer !== bctx.canvas) {
      layer.width = gw;
      layer.height = gh;
    }
    const lctx = layer === bctx.canvas ? bctx : layer.getContext('2d');
    const image = lctx.createImageData(gw, gh);
    shade(acc, image, curve, BACKGROUND, LINE_COLOR);
    lctx.putImageData(image, 0, 0);
    if (layer !== bctx.canvas) {
      bctx.imageSmoothingEnabled = true;
      bctx.drawImage(layer, 0, 0, gw / grid, gh / grid);
    }
  }

  /** A name's width in the names' font: summed from each character's width, measured once. */
  nameWidth(name) {
    let w = this.widths.get(name);
    if (w === undefined) {
      w = 0;
      const units = this.unitWidths;
      for (let k = 0; k < name.length; k++) {
        const code = name.charCodeAt(k);
        // A pair of surrogates is one character, measured as one; the rest by their code unit.
        const pair = code >= 0xd800 && code < 0xdc00 && (name.charCodeAt(k + 1) & 0xfc00) === 0xdc00;
        let cw = pair ? this.charWidths.get(name.slice(k, k + 2)) : units[code];
        if (cw === undefined || cw < 0) {
          const ch = pair ? name.slice(k, k + 2) : name[k];
          cw = this.ctx.measureText(ch).width;
          if (pair) this.charWidths.set(ch, cw);
          else units[code] = cw;
        }
        if (pair) k++;
        w += cw;
      }
      // Room for the kerning and shaping that the sum leaves out.
      w = w * 1.03 + 1;
      this.widths.set(name, w);
    }
    return w;
  }

  /** The centre of friend i's new-friend star, on screen. */
  starAt(state, i) {
    const r = this.pointRadius();
    return [this.screenX(state, i) + r + 2, this.screenY(state, i) - r - 2];
  }

  /** Who stands out: 2 the focused friend, 1 their mates or the lit community's members, else 0. */
  litOf(state) {
    const lit = new Uint8Array(this.model.people.length);
    if (state.focus >= 0) {
      lit[state.focus] = 2;
      for (const j of this.model.neighbours[state.focus]) lit[j] = 1;
    } else if (state.community >= 0) {
      for (const i of this.facts.communities.list[state.community].members) lit[i] = 1;
    }
    return lit;
  }

  /**
   * In the community order, each community's arc of the turn: [{c, mid, half}], mid the mean
   * angle of its members round the centre, half its share of the turn's half. Worked out once
   * per order; null in the report's own order.
   */
  communityArcs(state) {
    if (state.arrangement !== 'communities') return null;
    if (this.arcKey === state.positions) return this.arcs;
    const {list} = this.facts.communities;
    const {cx, cy} = this.model.circles[0];
    const n = this.model.people.length;
    const pos = state.positions;
    this.arcs = [];
    list.forEach((community, c) => {
      if (!community.members.length) return;
      let sx = 0;
      let sy = 0;
      for (const i of community.members) {
        const a = Math.atan2(pos[2 * i + 1] - cy, pos[2 * i] - cx);
        sx += Math.cos(a);
        sy += Math.sin(a);
      }
      this.arcs.push({c, mid: Math.atan2(sy, sx), half: (Math.PI * community.members.length) / n});
    });
    this.arcKey = state.positions;
    return this.arcs;
  }

  /** The ring outside the outer circle on which the arcs are drawn, on screen: {x, y, r}. */
  arcRing() {
    const outer = this.model.circles[this.model.circles.length - 1];
    const {k, x, y} = this.transform;
    return {x: outer.cx * k + x, y: outer.cy * k + y, r: outer.r * k + this.pointRadius() + 6};
  }

  /** The community whose arc or arc name lies at (x, y) on screen, in the community order; else -1. */
  arcAt(state, x, y) {
    const arcs = this.communityArcs(state);
    if (!arcs) return -1;
    for (const b of this.arcNames) if (x >= b.x && x <= b.x + b.w && y >= b.y && y <= b.y + b.h) return b.key;
    const ring = this.arcRing();
    const d = Math.hypot(x - ring.x, y - ring.y);
    if (d < ring.r - 5 || d > ring.r + 5) return -1;
    const a = Math.atan2(y - ring.y, x - ring.x);
    for (const arc of arcs) {
      let off = Math.abs(a - arc.mid) % (2 * Math.PI);
      if (off > Math.PI) off = 2 * Math.PI - off;
      if (off <= arc.half) return arc.c;
    }
    return -1;
  }

  /** Each community's arc in its colour, just outside the outer ring; with one lit, the others faded. */
  drawArcs(state, lit) {
    const arcs = this.communityArcs(state);
    if (!arcs) return;
    const ctx = this.ctx;
    const ring = this.arcRing();
    const gap = Math.min(0.02, 1.5 / ring.r);
    ctx.lineWidth = 5;
    ctx.lineCap = 'butt';
    for (const arc of arcs) {
      if (arc.half <= gap) continue;
      ctx.globalAlpha = lit >= 0 && lit !== arc.c ? 0.3 : 1;
      ctx.strokeStyle = this.facts.communities.list[arc.c].colour;
      ctx.beginPath();
      ctx.arc(ring.x, ring.y, ring.r, arc.mid - arc.half + gap, arc.mid + arc.half - gap);
      ctx.stroke();
    }
    ctx.globalAlpha = 1;
  }

  /** A name as it fits in `max` pixels of the current font, cut with "…" when longer. */
  fitted(text, max) {
    const ctx = this.ctx;
    if (ctx.measureText(text).width <= max) return text;
    let cut = text.length;
    while (cut > 1 && ctx.measureText(text.slice(0, cut) + '…').width > max) cut--;
    return text.slice(0, cut).trimEnd() + '…';
  }

  /** The largest communities' names on their arcs, clear of the captions and of one another. */
  placeArcNames(state) {
    const arcs = this.communityArcs(state);
    const key = [this.baseKeyOf(state), state.arrangement, this.captionBoxes.map((b) => b && [b.x, b.y]).join()].join('|');
    if (key === this.arcNamesKey) return this.arcNames;
    this.arcNamesKey = key;
    this.arcNames = [];
    if (!arcs) return this.arcNames;
    const ctx = this.ctx;
    ctx.font = ARC_FONT;
    const ring = this.arcRing();
    const {list} = this.facts.communities;
    const wanted = [];
    for (const arc of arcs) {
      if (arc.c >= ARC_NAMES) continue;
      const text = this.fitted(list[arc.c].name, ARC_NAME_WIDTH);
      const w = Math.ceil(ctx.measureText(text).width) + 8;
      // A name wider than twice its arc would stand over its neighbours'.
      if (2 * arc.half * ring.r < Math.min(w, 60)) continue;
      wanted.push({key: arc.c, mid: arc.mid, half: arc.half, w, h: ARC_NAME_HEIGHT, text});
    }
    const texts = new Map(wanted.map((a) => [a.key, a.text]));
    const obstacles = this.captionBoxes.filter(Boolean);
    this.arcNames = placeArcNames({...ring, r: ring.r + 5}, wanted, {width: this.width, height: this.height, obstacles}).map((b) => ({...b, text: texts.get(b.key)}));
    return this.arcNames;
  }

  /** Writes the placed community names, dark on a pale halo. */
  drawArcNames(state, lit) {
    const ctx = this.ctx;
    ctx.font = ARC_FONT;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.lineJoin = 'round';
    for (const b of this.arcNames) {
      ctx.globalAlpha = lit >= 0 && lit !== b.key ? 0.4 : 1;
      ctx.strokeStyle = 'rgba(255, 255, 255, 0.9)';
      ctx.lineWidth = 3;
      ctx.strokeText(b.text, b.x + b.w / 2, b.y + b.h / 2);
      ctx.fillStyle = '#222';
      ctx.fillText(b.text, b.x + b.w / 2, b.y + b.h / 2);
    }
    ctx.globalAlpha = 1;
  }

  /** The box of the user's name in the middle, on screen. */
  myNameBox() {
    const centre = this.model.circles[0];
    this.ctx.font = NAME_FONT;
    const w = this.ctx.measureText(this.model.myName).width + 12;
    return {x: centre.cx * this.transform.k + this.transform.x - w / 2, y: centre.cy * this.transform.k + this.transform.y - 10, w, h: 20};
  }

  /** Each shown circle's caption just outside its ring, clear of the points (see placeCaptions). */
  placeCaptions(state) {
    const {k, x, y} = this.transform;
    const rings = this.model.circles.map((c, i) => (state.showCircle[i] ? {x: c.cx * k + x, y: c.cy * k + y, r: c.r * k} : null));
    this.captionBoxes = placeCaptions(rings, this.captionSizes, {width: this.width, height: this.height, gap: this.pointRadius() + 3, obstacles: [this.myNameBox()]});
    return this.captionBoxes;
  }

  /** Names that fit: the focused friend first, then their mutual friends, the found ones, the best connected. */
  placeNames(state, lit) {
    if (!this.names) return (this.labels = []);
    const key = [this.baseKeyOf(state), state.focus, state.community, state.matches.join(), state.showPoints.join(), state.arrangement].join('|');
    if (key === this.labelKey) return this.labels;
    const ctx = this.ctx;
    const {people, neighbours} = this.model;
    const highlight = state.focus >= 0 || state.community >= 0;
    const rank = new Float64Array(people.length);
    people.forEach((p, i) => (rank[i] = neighbours[i].length + (lit[i] ? 1e6 : 0)));
    state.matches.forEach((i, n) => (rank[i] = 2e6 - n));
    if (state.focus >= 0) rank[state.focus] = 1e7;
    // With a highlight, only the names that matter then: the lit ones and the found ones.
    const order = [];
    for (let i = 0; i < people.length; i++) {
      if (!state.showPoints[people[i].circle] || (highlight && rank[i] < 1e6)) continue;
      const x = this.screenX(state, i);
      const y = this.screenY(state, i);
      if (x < 0 || y < 0 || x > this.width || y > this.height) continue;
      order.push(i);
    }
    order.sort((a, b) => rank[b] - rank[a] || a - b);
    const obstacles = [this.myNameBox()];
    ctx.font = FONT;
    for (const box of this.captionBoxes) if (box) obstacles.push(box);
    for (const box of this.arcNames) obstacles.push(box);
    // Every point: a name covers none of them. With a highlight, the faded ones may be covered.
    const r = this.pointRadius();
    for (const i of order) obstacles.push({x: this.screenX(state, i) - r, y: this.screenY(state, i) - r, w: 2 * r, h: 2 * r});
    // A view holds a few hundred names at most: the best-ranked thousands are plenty to choose from.
    const candidates = order.slice(0, MAX_NAME_CANDIDATES).map((i) => {
      const x = this.screenX(state, i);
      const c = this.model.circles[people[i].circle];
      const left = x < c.cx * this.transform.k + this.transform.x;
      return {key: i, x, y: this.screenY(state, i), w: this.nameWidth(people[i].name), h: LABEL_HEIGHT, left, force: i === state.focus};
    });
    this.labels = placeLabels(candidates, {width: this.width, height: this.height, gap: r + 3, obstacles});
    this.labelKey = key;
    return this.labels;
  }

  /** Moves the body's caption elements to their places, or writes the captions on the canvas. */
  showCaptions(boxes) {
    const ctx = this.ctx;
    this.model.circles.forEach((c, i) => {
      const box = boxes[i];
      const el = this.captions && this.captions[i];
      if (el) {
        el.style.display = box ? '' : 'none';
        if (box) {
          el.style.left = box.x + 'px';
          el.style.top = box.y + 'px';
          el.style.width = box.w + 'px';
        }
      } else if (!this.captions && box) {
        ctx.fillStyle = 'rgba(255, 255, 255, 0.8)';
        ctx.fillRect(box.x, box.y, box.w, box.h);
        ctx.font = CAPTION_FONT;
        ctx.textAlign = 'center';
        ctx.textBaseline = 'middle';
        ctx.fillStyle = CAPTION_COLOUR;
        ctx.fillText(c.label, box.x + box.w / 2, box.y + box.h / 2);
      }
    });
  }

  /** Paints `lines` over the faded map in one path. */
  strokeLines(state, lines, colour) {
    const ctx = this.ctx;
    const {k, x: tx, y: ty} = this.transform;
    ctx.strokeStyle = colour;
    ctx.globalAlpha = lines.length > 200 ? 0.5 : 0.85;
    ctx.lineWidth = lines.length > 200 ? 1 : 1.5;
    ctx.beginPath();
    for (const e of lines) {
      if (!this.lineShown(state, e)) continue;
      this.eachLinePoint(state, e, (x, y, move) => (move ? ctx.moveTo(x * k + tx, y * k + ty) : ctx.lineTo(x * k + tx, y * k + ty)));
    }
    ctx.stroke();
    ctx.globalAlpha = 1;
  }

  /**
   * Points of `members` not lit: filled, or hollow for friends whose pages were not read. Tens of
   * thousands of points pile on one another, and squares fill twice as fast as discs.
   */
  drawPoints(state, members, colour, lit, r) {
    const ctx = this.ctx;
    const {people} = this.model;
    const unread = this.facts.pageRead;
    const filled = new Path2D();
    let hollow = null;
    const square = people.length > 20000;
    for (const i of members) {
      if (lit[i] || !state.showPoints[people[i].circle]) continue;
      const x = this.screenX(state, i);
      const y = this.screenY(state, i);
      if (x < -r || y < -r || x > this.width + r || y > this.height + r) continue;
      const path = unread && !unread[i] ? (hollow = hollow || new Path2D()) : filled;
      if (square) {
        path.rect(x - r, y - r, 2 * r, 2 * r);
      } else {
        path.moveTo(x + r, y);
        path.arc(x, y, r, 0, 2 * Math.PI);
      }
    }
    ctx.fillStyle = colour;
    ctx.fill(filled);
    if (hollow) {
      ctx.fillStyle = '#fff';
      ctx.fill(hollow);
      ctx.strokeStyle = colour;
      ctx.lineWidth = 2;
      ctx.stroke(hollow);
    }
  }

  /** One complete draw of the state. */
  draw(state) {
    const started = performance.now();
    const ctx = this.ctx;
    const ratio = this.ratio;
    const {k, x: tx, y: ty} = this.transform;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.fillStyle = rgb(BACKGROUND);
    ctx.fillRect(0, 0, this.canvas.width, this.canvas.height);
    if (this.density) {
      // While the view moves, the old layer is stretched; it is drawn anew once the view rests.
      const stretch = state.moving && this.base && this.layerKey === this.layerKeyOf(state);
      if (!stretch && this.baseKey !== this.baseKeyOf(state)) this.renderBase(state);
      const bt = this.baseTransform;
      const rel = k / bt.k;
      ctx.setTransform(rel, 0, 0, rel, (tx - bt.x * rel) * ratio, (ty - bt.y * rel) * ratio);
      ctx.drawImage(this.base, 0, 0);
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    } else {
      // Before the density, no layer: the rings straight onto the canvas.
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      this.strokeRings(ctx, state);
    }

    const {people} = this.model;
    const focus = state.focus;
    const community = focus < 0 ? state.community : -1;
    const lit = this.litOf(state);
    const highlight = focus >= 0 || community >= 0;
    if (highlight) {
      // Everything else fades; the lit lines stand out.
      ctx.fillStyle = 'rgba(255, 255, 255, 0.78)';
      ctx.fillRect(0, 0, this.width, this.height);
      if (focus >= 0) this.strokeLines(state, this.incident(focus), FOCUS_MATE);
      else this.strokeLines(state, this.linesOf(community), this.facts.communities.list[community].colour);
    }

    // The communities' arcs outside the outer ring, under the marks of the points beside them.
    const litCommunity = focus >= 0 ? -1 : community;
    this.drawArcs(state, litCommunity);

    // The user's name in the centre, under the points.
    const c0 = this.model.circles[0];
    if (c0 && this.model.myName) {
      ctx.font = NAME_FONT;
      ctx.textBaseline = 'middle';
      ctx.textAlign = 'center';
      const w = ctx.measureText(this.model.myName).width;
      const cx = c0.cx * k + tx;
      const cy = c0.cy * k + ty;
      ctx.fillStyle = 'rgba(255, 255, 255, 0.85)';
      ctx.fillRect(cx - w / 2 - 4, cy - 9, w + 8, 18);
      ctx.fillStyle = '#222';
      ctx.fillText(this.model.myName, cx, cy);
    }
    // Points above every line: a path or two per colour. With a highlight the others fade.
    const r = this.pointRadius();
    const groups = this.pointGroups(state);
    ctx.globalAlpha = highlight ? 0.3 : 1;
    for (const g of groups) this.drawPoints(state, g.members, g.colour, lit, r);
    ctx.globalAlpha = 1;
    if (focus >= 0) {
      ctx.fillStyle = FOCUS_MATE;
      ctx.beginPath();
      for (const j of this.model.neighbours[focus]) {
        if (!state.showPoints[people[j].circle]) continue;
        const x = this.screenX(state, j);
        const y = this.screenY(state, j);
        ctx.moveTo(x + r + 1, y);
        ctx.arc(x, y, r + 1, 0, 2 * Math.PI);
      }
      ctx.fill();
      ctx.fillStyle = FOCUS;
      ctx.beginPath();
      ctx.arc(this.screenX(state, focus), this.screenY(state, focus), r + 3, 0, 2 * Math.PI);
      ctx.fill();
    } else if (community >= 0) {
      const none = new Uint8Array(people.length);
      const {list} = this.facts.communities;
      this.drawPoints(state, list[community].members, list[community].colour, none, r + 1);
    }
    // Friends new since the last run: a dark star at the point's upper right, a shape that
    // shows on any colour.
    if (this.facts.isNew) {
      const star = new Path2D();
      for (let i = 0; i < people.length; i++) {
        if (!this.facts.isNew[i] || !state.showPoints[people[i].circle]) continue;
        const [x, y] = this.starAt(state, i);
        starPath(star, x, y, STAR_RADIUS);
      }
      ctx.lineWidth = 1.5;
      ctx.lineJoin = 'round';
      ctx.strokeStyle = '#fff';
      ctx.stroke(star);
      ctx.fillStyle = NEW_MARK;
      ctx.fill(star);
    }
    if (state.matches.length) {
      ctx.strokeStyle = '#111';
      ctx.lineWidth = 1.5;
      ctx.beginPath();
      for (const i of state.matches) {
        const x = this.screenX(state, i);
        const y = this.screenY(state, i);
        ctx.moveTo(x + r + 5, y);
        ctx.arc(x, y, r + 5, 0, 2 * Math.PI);
      }
      ctx.stroke();
    }

    // The captions, the communities' names, then the names that fit around them.
    this.showCaptions(this.placeCaptions(state));
    this.placeArcNames(state);
    this.drawArcNames(state, litCommunity);
    ctx.font = FONT;
    ctx.textBaseline = 'middle';
    ctx.textAlign = 'left';
    for (const b of this.placeNames(state, lit)) {
      const i = b.key;
      if (i === focus) {
        ctx.fillStyle = 'rgba(255, 255, 255, 0.9)';
        ctx.fillRect(b.x - 2, b.y - 1, b.w + 4, b.h + 2);
      }
      ctx.fillStyle = !highlight || lit[i] ? (i === focus ? FOCUS : '#222') : '#9aa';
      ctx.fillText(people[i].name, b.x, b.y + b.h / 2);
    }
    keepLast(this.timings.frameMs, performance.now() - started);
  }

  /**
   * The current view drawn anew at `ratio` device pixels per CSS pixel, captions included, on a
   * canvas of its own: with `title` (a line of text) in a band above the map and `legend`
   * ([{colour, text}]: a swatch and its words each) in a band below it.
   */
  picture(state, ratio, {title = '', legend = []} = {}) {
    const copy = new MapView(document.createElement('canvas'), this.model, this.facts, null);
    copy.density = true;
    copy.names = true;
    copy.resize(this.width, this.height, ratio);
    copy.transform = {...this.transform};
    copy.draw({...state, moving: false});
    const ctx = copy.ctx;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.font = FONT;
    const rows = legendRows(legend, (text) => ctx.measureText(text).width, this.width - 2 * PICTURE_PAD);
    const legendHeight = rows.length ? rows.length * LEGEND_ROW + 2 * PICTURE_PAD : 0;
    const canvas = document.createElement('canvas');
    canvas.width = Math.round(this.width * ratio);
    canvas.height = Math.round((PICTURE_TITLE + this.height + legendHeight) * ratio);
    const out = canvas.getContext('2d');
    out.fillStyle = '#fff';
    out.fillRect(0, 0, canvas.width, canvas.height);
    out.drawImage(copy.canvas, 0, Math.round(PICTURE_TITLE * ratio));
    out.setTransform(ratio, 0, 0, ratio, 0, 0);
    out.strokeStyle = '#c9d3e0';
    out.lineWidth = 1;
    out.beginPath();
    out.moveTo(0, PICTURE_TITLE - 0.5);
    out.lineTo(this.width, PICTURE_TITLE - 0.5);
    out.stroke();
    out.fillStyle = '#222';
    out.font = PICTURE_TITLE_FONT;
    out.textBaseline = 'middle';
    out.textAlign = 'left';
    out.fillText(title, PICTURE_PAD, PICTURE_TITLE / 2, this.width - 2 * PICTURE_PAD);
    out.font = FONT;
    const top = PICTURE_TITLE + this.height + PICTURE_PAD;
    rows.forEach((row, r) => {
      const y = top + r * LEGEND_ROW + LEGEND_ROW / 2;
      for (const item of row) {
        out.fillStyle = item.colour;
        out.beginPath();
        out.arc(item.x + 5, y, 5, 0, 2 * Math.PI);
        out.fill();
        out.fillStyle = '#222';
        out.fillText(item.text, item.x + 14, y);
      }
    });
    return canvas;
  }
}
