// The details block that krugovid writes after the body of a local report: what each friend's
// pages say, the named communities, the bridges and what changed since the last run. An
// uploaded report has none; then every field below keeps its "unknown" value.

export const DETAILS_ID = 'krugovid-details';

/** The block's text, or null. The last such element counts: the block follows the body. */
export function detailsText(doc) {
  const all = doc.querySelectorAll(`script[type="application/json"]#${DETAILS_ID}`);
  return all.length ? all[all.length - 1].textContent : null;
}

const text = (v) => (typeof v === 'string' ? v : '');
const whole = (v) => (Number.isInteger(v) && v >= 0 ? v : 0);
const COLOUR = /^#[0-9a-fA-F]{6}$/;

/** Only a web address may become a link: a "javascript:" base would run on a click. */
export function safeBase(base) {
  return typeof base === 'string' && /^https?:\/\/[^\s"<>]+$/i.test(base) ? base : '';
}

/**
 * The block read against the map's friends (`people`, in the model's order). Returns null when
 * the text is missing, not JSON, or of another version. Entries for friends not on the map, and
 * values of the wrong kind, are passed over. `circle` is each friend's circle from 0 (the
 * innermost; -1 unknown), `circleColours` each circle's colour from the block's "circles" (a
 * sparse list: what the block does not give is missing).
 */
export function readDetails(json, people) {
  if (typeof json !== 'string') return null;
  let block;
  try {
    block = JSON.parse(json);
  } catch {
    return null;
  }
  if (!block || typeof block !== 'object' || block.version !== 1) return null;
  const n = people.length;
  const index = new Map();
  people.forEach((p, i) => index.has(p.id) || index.set(p.id, i));
  const indexOf = (id) => (typeof id === 'string' && index.has(id) ? index.get(id) : -1);

  const listed = Array.isArray(block.communities) ? block.communities : [];
  const communities = listed.map((c, k) => ({
    name: c && typeof c.name === 'string' ? c.name : `Сообщество ${k + 1}`,
    colour: c && COLOUR.test(c.colour) ? c.colour.toLowerCase() : '',
    size: 0,
  }));
  const details = {
    profileBase: safeBase(block.profile_base),
    known: new Uint8Array(n),
    circle: new Int8Array(n).fill(-1),
    university: new Array(n).fill(''),
    faculty: new Array(n).fill(''),
    department: new Array(n).fill(''),
    pageRead: new Uint8Array(n).fill(1),
    community: new Int32Array(n).fill(-1),
    piece: new Int32Array(n).fill(-1),
    isNew: new Uint8Array(n),
    betweenness: new Float64Array(n),
    communities,
    circleColours: [],
    bridges: [],
    changes: null,
  };
  // The circles' colours by circle number: 1 is the innermost, as in each friend's `circle`.
  if (Array.isArray(block.circles)) {
    for (const c of block.circles) {
      if (c && Number.isInteger(c.circle) && c.circle >= 1 && c.circle <= 4 && COLOUR.test(c.colour)) details.circleColours[c.circle - 1] = c.colour.toLowerCase();
    }
  }
  const friends = block.friends && typeof block.friends === 'object' ? block.friends : {};
  for (const id of Object.keys(friends)) {
    const i = indexOf(id);
    const f = friends[id];
    if (i < 0 || !f || typeof f !== 'object') continue;
    details.known[i] = 1;
    if (Number.isInteger(f.circle) && f.circle >= 1 && f.circle <= 4) details.circle[i] = f.circle - 1;
    details.university[i] = text(f.university);
    details.faculty[i] = text(f.faculty);
    details.department[i] = text(f.department);
    details.pageRead[i] = f.page_read === false ? 0 : 1;
    if (Number.isInteger(f.community) && f.community >= 0 && f.community < communities.length) {
      details.community[i] = f.community;
      communities[f.community].size++;
      if (Number.isInteger(f.piece) && f.piece >= 0) details.piece[i] = f.piece;
    }
    details.isNew[i] = f.new === true ? 1 : 0;
    if (typeof f.betweenness === 'number' && f.betweenness > 0) details.betweenness[i] = Math.min(1, f.betweenness);
  }
  if (Array.isArray(block.bridges)) details.bridges = [...new Set(block.bridges.map(indexOf).filter((i) => i >= 0))].slice(0, 10);
  const c = block.changes;
  if (c && typeof c === 'object') {
    details.changes = {
      firstRun: c.first_run === true,
      newFriends: Array.isArray(c.new_friends) ? [...new Set(c.new_friends.map(indexOf).filter((i) => i >= 0))] : [],
      goneFriends: Array.isArray(c.gone_friends)
        ? c.gone_friends.filter((g) => g && typeof g === 'object').map((g) => ({id: text(g.id), name: text(g.name)}))
        : [],
      newTies: whole(c.new_ties),
      endedTies: whole(c.ended_ties),
    };
  }
  return details;
}
