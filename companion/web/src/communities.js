// The communities the map shows: named and coloured by krugovid in the details block, or,
// without one, found by the page itself and named after their best-connected member.

// The colours of the eight largest communities, told apart pairwise by CIEDE2000 of at least
// 12 for normal vision and for a deuteranope alike, and from the lines' blue and the grey;
// krugovid gives the details block's communities the same (report/communities.cpp). Past them,
// and for friends in no community, a neutral grey.
export const PALETTE = Object.freeze(['#2880d8', '#f88010', '#18a028', '#b80818', '#8080a8', '#805850', '#f890c0', '#38c0d0']);
export const OTHER_COLOUR = '#8f8f8f';
export const NO_COMMUNITY_COLOUR = OTHER_COLOUR;

/** The colour of the community at place k of the list, largest first. */
export function paletteColour(k) {
  return k < PALETTE.length ? PALETTE[k] : OTHER_COLOUR;
}

const byCodePoint = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

/**
 * The map's communities: {of: community per friend (-1: none), list: [{name, colour, members}]},
 * the list indexed by community number. From the details block when it names communities;
 * else from `found` (a community number per friend, -1 for none), numbered anew largest first,
 * each named "окружение: " + the name of the member with most mutual friends inside it, or,
 * where a larger community has taken that name, of the next best connected.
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
  const ranked = [...groups.values()].map((members) => {
    const inside = new Set(members);
    const ties = new Map(members.map((i) => [i, neighbours[i].reduce((n, j) => n + (inside.has(j) ? 1 : 0), 0)]));
    // The best connected first; equal ones in the model's order.
    return {members, byTies: [...members].sort((a, b) => ties.get(b) - ties.get(a) || a - b)};
  });
  ranked.sort((a, b) => b.members.length - a.members.length || a.members[0] - b.members[0]);
  const taken = new Set();
  const named = ranked.map((c) => {
    const own = c.byTies.map((i) => 'окружение: ' + people[i].name).find((name) => !taken.has(name));
    const name = own || 'окружение: ' + people[c.byTies[0]].name;
    taken.add(name);
    return {name, members: c.members};
  });
  named.sort((a, b) => b.members.length - a.members.length || byCodePoint(a.name, b.name) || a.members[0] - b.members[0]);
  const list = named.map((c, k) => {
    for (const i of c.members) of[i] = k;
    return {name: c.name, colour: paletteColour(k), members: c.members};
  });
  return {of, list};
}
