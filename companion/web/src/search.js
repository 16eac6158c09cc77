// Finding friends by any part of the name: case does not matter and ё matches е.

/** The form in which names and queries are compared. */
export function foldName(s) {
  return String(s).normalize('NFC').toLowerCase().replace(/ё/g, 'е').replace(/\s+/g, ' ');
}

/**
 * Indices of the names holding the query, best first: a match at the start of a word before
 * one inside a word, then the earlier match, then the name's own order. An empty query finds nothing.
 */
export function findNames(names, query) {
  const q = foldName(query).trim();
  if (!q) return [];
  const hits = [];
  names.forEach((name, i) => {
    const folded = foldName(name);
    let at = folded.indexOf(q);
    if (at < 0) return;
    let wordStart = -1;
    for (let from = at; from >= 0; from = folded.indexOf(q, from + 1)) {
      if (from === 0 || /[\s\-.,'"(]/.test(folded[from - 1])) {
        wordStart = from;
        break;
      }
    }
    hits.push({i, start: wordStart >= 0 ? 0 : 1, at: wordStart >= 0 ? wordStart : at, folded});
  });
  hits.sort((a, b) => a.start - b.start || a.at - b.at || (a.folded < b.folded ? -1 : a.folded > b.folded ? 1 : a.i - b.i));
  return hits.map((h) => h.i);
}

/**
 * What tells friends of one name apart: for each friend, '' when nobody else on the map has that
 * name (in folded form), else the values of the first of `traits` (functions of a friend's index
 * giving a text, '' when unknown) that tell that name's friends apart, taking further traits
 * while some still share all values. Friends alike in every trait get their `ids` at the end.
 */
export function tellApart(names, traits, ids) {
  const groups = new Map();
  names.forEach((name, i) => {
    const key = foldName(name).trim();
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(i);
  });
  const out = new Array(names.length).fill('');
  for (const group of groups.values()) {
    if (group.length < 2) continue;
    const chosen = [];
    const labelOf = (i) => chosen.map((t) => t(i)).filter(Boolean).join(', ');
    const distinct = () => new Set(group.map(labelOf)).size === group.length;
    for (const trait of traits) {
      if (distinct()) break;
      // A trait only helps where it differs inside the group.
      if (new Set(group.map(trait)).size > 1) chosen.push(trait);
    }
    const labels = group.map(labelOf);
    const count = new Map();
    for (const l of labels) count.set(l, (count.get(l) || 0) + 1);
    group.forEach((i, k) => {
      const alike = count.get(labels[k]) > 1;
      out[i] = alike ? [labels[k], 'id ' + ids[i]].filter(Boolean).join(', ') : labels[k];
    });
  }
  return out;
}
