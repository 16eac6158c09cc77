// What the map shows, said in words at the top of the panel: how many friends and communities,
// the largest communities, the first bridge and what it joins, the unread, what changed. Each
// name in it leads to what it names.

/** The Russian form of a noun for a count: forms = [1 друг, 2 друга, 5 друзей]. */
export function plural(n, [one, few, many]) {
  const tens = n % 100;
  const units = n % 10;
  if (units === 1 && tens !== 11) return one;
  if (units >= 2 && units <= 4 && (tens < 12 || tens > 14)) return few;
  return many;
}

/** A whole number with its thousands set apart by no-break spaces: 2000 -> "2 000". */
export function count(n) {
  return String(n).replace(/\B(?=(\d{3})+$)/g, '\u00a0');
}

/** Names joined as Russian lists them: «А», «Б» и «В». */
function listed(items) {
  const out = [];
  items.forEach((item, k) => {
    if (k) out.push({text: k === items.length - 1 ? ' и ' : ', '});
    out.push(...item);
  });
  return out;
}

/** The communities friend i's mutual friends belong to, most of them first, own community counting too. */
export function communitiesJoined(i, {model, facts}) {
  const {of} = facts.communities;
  const mates = model.neighbours[i];
  const tally = new Map();
  for (const j of [i, ...mates]) if (of[j] >= 0) tally.set(of[j], (tally.get(of[j]) || 0) + 1);
  // A community met through one mutual friend alone is not one the friend links.
  return [...tally.entries()]
    .filter(([c, n]) => n >= 2 || c === of[i])
    .sort((a, b) => b[1] - a[1] || a[0] - b[0])
    .map(([c]) => c);
}

/**
 * The summary as a list of pieces: {text} plain, {text, community: k} a community's name,
 * {text, friend: i} a friend's name, {text, section: id} what opens a part of the panel.
 * map: {model, facts}; the bridge and the unread and the changes only with the details block.
 */
export function summaryParts(map) {
  const {model, facts} = map;
  const {details} = facts;
  const friends = model.people.length;
  const communities = facts.communities.list.map((c, k) => ({k, c})).filter(({c}) => c.members.length);
  const parts = [{text: `${count(friends)} ${plural(friends, ['друг', 'друга', 'друзей'])}`}];
  if (!friends) return [{text: 'Друзей на карте нет.'}];
  parts.push({text: `, ${count(communities.length)} ${plural(communities.length, ['сообщество', 'сообщества', 'сообществ'])}.`});
  const name = ({k, c}) => [{text: '«'}, {text: c.name, community: k}, {text: `» (${count(c.members.length)})`}];
  const largest = [...communities].sort((a, b) => b.c.members.length - a.c.members.length || a.k - b.k).slice(0, 3);
  if (largest.length) parts.push({text: ' Больше всего — '}, ...listed(largest.map(name)), {text: '.'});
  const bridge = details && details.bridges.length ? details.bridges[0] : -1;
  if (bridge >= 0) {
    parts.push({text: ' Связующее звено: '}, {text: model.people[bridge].name, friend: bridge});
    const joined = communitiesJoined(bridge, map);
    if (joined.length > 1) {
      const named = joined.slice(0, 3).map((k) => [{text: '«'}, {text: facts.communities.list[k].name, community: k}, {text: '»'}]);
      if (joined.length > 3) named.push([{text: `ещё ${joined.length - 3}`}]);
      parts.push({text: ` (${joined.length} ${plural(joined.length, ['сообщество', 'сообщества', 'сообществ'])}: `}, ...listed(named), {text: ')'});
    }
    parts.push({text: '.'});
  }
  if (details) {
    const unread = details.pageRead.reduce((n, read) => n + (read ? 0 : 1), 0);
    if (unread) parts.push({text: ' '}, {text: 'Не прочитаны', section: 'unread-box'}, {text: `: ${count(unread)}.`});
    const changes = details.changes;
    if (changes && !changes.firstRun && (changes.newFriends.length || changes.goneFriends.length)) {
      parts.push({text: ' '}, {text: 'С прошлого раза', section: 'changes-box'}, {text: `: +${count(changes.newFriends.length)} −${count(changes.goneFriends.length)}.`});
    }
  }
  return parts;
}

/** The summary's pieces as text, without the links. */
export const summaryText = (parts) => parts.map((p) => p.text).join('');
