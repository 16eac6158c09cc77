// Finding friends by their name's words in any order, or by the words of their faculty and
// department: case does not matter and ё matches е.

/** The form in which names and queries are compared. */
export function foldName(s) {
  return String(s).normalize('NFC').toLowerCase().replace(/ё/g, 'е').replace(/\s+/g, ' ');
}

const WORD_START = /[\s\-.,'"(«]/;

/** Where `word` stands in `text`: 0 at the start of a word, 1 inside one, with the position; null when absent. */
function place(text, word) {
  const at = text.indexOf(word);
  if (at < 0) return null;
  for (let from = at; from >= 0; from = text.indexOf(word, from + 1)) {
    if (from === 0 || WORD_START.test(text[from - 1])) return {inside: 0, at: from};
  }
  return {inside: 1, at};
}

/**
 * Indices of the friends whose name holds every word of the query, in any order, best first;
 * then those found with the help of their other texts (`about(i)`: faculty, department and the
 * like, '' when unknown). Among those found by name: every word at the start of a word before
 * words inside one, then the earlier match of the first word, then the name's own order. An
 * empty query finds nothing.
 */
export function findNames(names, query, about = () => '') {
  const words = foldName(query).trim().split(' ').filter(Boolean);
  if (!words.length) return [];
  const hits = [];
  names.forEach((name, i) => {
    const folded = foldName(name);
    let inside = 0;
    let first = -1;
    let byName = true;
    let other = null;
    for (const word of words) {
      const found = place(folded, word);
      if (found) {
        inside += found.inside;
        if (first < 0) first = found.at;
        continue;
      }
      other = other ?? foldName(about(i));
      if (!other.includes(word)) return;
      byName = false;
    }
    hits.push({i, rank: byName ? 0 : 1, inside, at: first < 0 ? Infinity : first, folded});
  });
  hits.sort((a, b) => a.rank - b.rank || a.inside - b.inside || a.at - b.at || (a.folded < b.folded ? -1 : a.folded > b.folded ? 1 : a.i - b.i));
  return hits.map((h) => h.i);
}

/**
 * What tells friends of one name apart. Returns a function of a friend's index: '' when nobody
 * else on the map has just that name; else, joined by ", ", the friend's own values of the
 * traits (functions of a friend's index giving a text, '' when unknown) that tell them from each
 * of their namesakes: for each namesake, the first trait in which the friend has a value and the
 * namesake another. The id (`ids`) comes in only for a namesake that no trait tells apart. The
 * names are grouped at the first call, each group worked out when one of its friends is first
 * asked for.
 */
export function tellApart(names, traits, ids) {
  let groupOf = null;
  const done = new Map();
  return (i) => {
    if (!groupOf) {
      const groups = new Map();
      groupOf = names.map((name, k) => {
        let group = groups.get(name);
        if (!group) groups.set(name, (group = []));
        group.push(k);
        return group;
      });
    }
    const group = groupOf[i];
    if (group.length < 2) return '';
    if (!done.has(group)) done.set(group, labelsOf(group, traits, ids));
    return done.get(group).get(i);
  };
}

function labelsOf(group, traits, ids) {
  const values = group.map((i) => traits.map((trait) => trait(i)));
  const labels = new Map();
  group.forEach((i, k) => {
    const own = values[k];
    const others = values.filter((v, m) => m !== k);
    // One trait of the friend's own that no namesake shares, if there is one.
    const alone = own.findIndex((v, t) => v && others.every((o) => o[t] !== v));
    if (alone >= 0) return labels.set(i, own[alone]);
    // Else, for each namesake, the first trait that tells the friend from them.
    const used = new Set();
    let alike = false;
    for (const o of others) {
      const t = own.findIndex((v, n) => v && v !== o[n]);
      if (t >= 0) used.add(t);
      else alike = true;
    }
    const parts = own.filter((v, t) => used.has(t));
    // A namesake alike in every trait: the id, after the first thing known when nothing else is said.
    if (alike) {
      if (!parts.length && own.some(Boolean)) parts.push(own.find(Boolean));
      parts.push('id ' + ids[i]);
    }
    labels.set(i, parts.join(', '));
  });
  return labels;
}
