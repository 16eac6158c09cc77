// The communities the map shows: named and coloured by krugovid in the details block, or,
// without one, found by the page itself and named after their best-connected member.

// Distinct colours for communities the page finds itself; past them, hues a golden angle apart.
const PALETTE = ['#1f77b4', '#ff7f0e', '#2ca02c', '#d62728', '#9467bd', '#8c564b', '#e377c2', '#17becf', '#bcbd22',
  '#393b79', '#ad494a', '#637939', '#8c6d31', '#7b4173', '#3182bd', '#e6550d', '#31a354', '#756bb1'];
export const NO_COMMUNITY_COLOUR = '#9aa5ab';

const hex = (v) => Math.round(v * 255).toString(16).padStart(2, '0');
function hsl(h, s, l) {
  const f = (n) => {
    const k = (n + h / 30) % 12;
    return l - s * Math.min(l, 1 - l) * Math.max(-1, Math.min(k - 3, 9 - k, 1));
  };
  return `#${hex(f(0))}${hex(f(8))}${hex(f(4))}`;
}

/** The colour of community k of a list made by the page. */
export function paletteColour(k) {
  return k < PALETTE.length ? PALETTE[k] : hsl((k * 137.508) % 360, 0.55, 0.45);
}

const byCodePoint = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

/**
 * The map's communities: {of: community per friend (-1: none), list: [{name, colour, members}]},
 * the list indexed by community number. From the details block when it names communities;
 * else from `found` (a community number per friend, -1 for none), numbered anew largest first,
 * each named "окружение" + the name of the member with most mutual friends inside it.
 */
export function mapCommunities(model, details, found) {
  if (details && details.communities.length) {
    const list = details.communities.map((c, k) => ({name: c.name, colour: c.colour || paletteColour(k), members: []}));
    details.community.forEach((c, i) => c >= 0 && list[c].members.push(i));
    return {of: details.community, list};
  }
  const groups = new Map();
  found.forEach((c, i) => {
    if (c < 0) return;
    if (!groups.has(c)) groups.set(c, []);
    groups.get(c).push(i);
  });
  const {people, neighbours} = model;
  const of = new Int32Array(people.length).fill(-1);
  const named = [...groups.values()].map((members) => {
    const inside = new Set(members);
    let best = members[0];
    let bestTies = -1;
    for (const i of members) {
      let ties = 0;
      for (const j of neighbours[i]) if (inside.has(j)) ties++;
      if (ties > bestTies) {
        best = i;
        bestTies = ties;
      }
    }
    return {name: 'окружение ' + people[best].name, members};
  });
  named.sort((a, b) => b.members.length - a.members.length || byCodePoint(a.name, b.name) || a.members[0] - b.members[0]);
  // Two best-connected members of one name: the later community gets a number.
  const taken = new Set();
  const list = named.map((c, k) => {
    let name = c.name;
    for (let n = 2; taken.has(name); n++) name = `${c.name} (${n})`;
    taken.add(name);
    for (const i of c.members) of[i] = k;
    return {name, colour: paletteColour(k), members: c.members};
  });
  return {of, list};
}
