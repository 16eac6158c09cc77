// The map's model: people with their circle, the circles, and each mutual-friend line once.
import {idText} from './data.js';

/**
 * The circles share one centre; the captions give its x and each top, the height is fixed. A
 * friend's circle is the one whose ring passes nearest, unless the details block says (see
 * placeOnCircles).
 */
export const CENTER_Y = 650;
export const CIRCLE_COLORS = ['#c0392b', '#2e86c1', '#27ae60', '#8e44ad'];

/**
 * people: records of readPeople; captions: [{left, top, text}] in the body's order.
 * Returns {myName, people, circles, edges (Uint32Array of index pairs), neighbours (per person,
 * ascending; made at the first look)}.
 */
export function buildModel({myName = '', people = [], captions = []}) {
  const circles = captions.map((c, i) => ({
    cx: c.left + 50,
    cy: CENTER_Y,
    r: Math.max(CENTER_Y - c.top - 30, 1),
    label: c.text || '',
    color: CIRCLE_COLORS[i % CIRCLE_COLORS.length],
    members: [],
  }));
  if (!circles.length) {
    // No captions: one ring through the farthest point.
    let r = 1;
    for (const p of people) r = Math.max(r, Math.hypot(p.x - 600, p.y - CENTER_Y));
    circles.push({cx: 600, cy: CENTER_Y, r, label: '', color: CIRCLE_COLORS[3], members: []});
  }

  const index = new Map();
  const n = people.length;
  const list = new Array(n);
  for (let i = 0; i < n; i++) {
    const p = people[i];
    if (!index.has(p.id)) index.set(p.id, i);
    // The circle whose ring passes nearest: the body's x is cut to whole pixels.
    let circle = 0;
    let gap = Infinity;
    for (let k = 0; k < circles.length; k++) {
      const c = circles[k];
      const g = Math.abs(Math.sqrt((p.x - c.cx) ** 2 + (p.y - c.cy) ** 2) - c.r);
      if (g < gap) {
        gap = g;
        circle = k;
      }
    }
    circles[circle].members.push(i);
    list[i] = {name: p.name, id: p.id, x: p.x, y: p.y, tr: p.tr, friends: p.friends, index: i, circle};
  }

  // A line for every pair where either lists the other, each pair once. Every listing goes into
  // the rows of both ends; each row then drops its repeats and is sorted, and the lines are the
  // pairs (a, b) with a < b, in the order of a, then b.
  let refs = 0;
  for (const p of people) refs += p.friends.length;
  const listed = new Int32Array(refs);
  const end = new Int32Array(n);
  const from = new Int32Array(n + 1);
  let count = 0;
  for (let i = 0; i < n; i++) {
    for (const f of people[i].friends) {
      const q = index.get(typeof f === 'string' ? f : idText(f));
      if (q === undefined || q === i) continue;
      listed[count++] = q;
      from[i + 1]++;
      from[q + 1]++;
    }
    end[i] = count;
  }
  for (let i = 0; i < n; i++) from[i + 1] += from[i];
  const rows = new Int32Array(from[n]);
  const fill = from.slice(0, n);
  for (let i = 0, k = 0; i < n; i++) {
    for (; k < end[i]; k++) {
      const q = listed[k];
      rows[fill[i]++] = q;
      rows[fill[q]++] = i;
    }
  }
  // Each row without its repeats, moved up to the end of the row before it.
  const seen = new Int32Array(n).fill(-1);
  const start = new Int32Array(n + 1);
  let kept = 0;
  let lines = 0;
  for (let i = 0; i < n; i++) {
    start[i] = kept;
    for (let k = from[i]; k < from[i + 1]; k++) {
      const q = rows[k];
      if (seen[q] === i) continue;
      seen[q] = i;
      rows[kept++] = q;
      if (q > i) lines++;
    }
    if (kept - start[i] > 1) rows.subarray(start[i], kept).sort();
  }
  start[n] = kept;
  const edges = new Uint32Array(2 * lines);
  for (let i = 0, e = 0; i < n; i++) {
    for (let k = start[i]; k < start[i + 1]; k++) {
      if (rows[k] < i) continue;
      edges[e++] = i;
      edges[e++] = rows[k];
    }
  }
  // Each friend's mutual friends as a list of their own, made when first asked for: the first
  // frame needs only the lines.
  let neighbours = null;
  return {
    myName,
    people: list,
    circles,
    edges,
    get neighbours() {
      if (!neighbours) {
        neighbours = new Array(n);
        for (let i = 0; i < n; i++) {
          const mates = (neighbours[i] = new Array(start[i + 1] - start[i]));
          for (let k = start[i]; k < start[i + 1]; k++) mates[k - start[i]] = rows[k];
        }
      }
      return neighbours;
    },
  };
}

/**
 * Puts each friend on the circle the details block gives (`circle`: a number per friend from 0,
 * -1 unknown), where the map has that circle; the rest keep the circle their place gave. The
 * block's circle colours (`circleColours`, by circle) replace the page's own. Changes `model`.
 */
export function placeOnCircles(model, {circle, circleColours = []}) {
  const {circles, people} = model;
  if (circle) {
    for (const c of circles) c.members = [];
    for (const p of people) {
      const given = circle[p.index];
      if (given >= 0 && given < circles.length) p.circle = given;
      circles[p.circle].members.push(p.index);
    }
  }
  circleColours.forEach((colour, c) => colour && c < circles.length && (circles[c].color = colour));
  return model;
}
