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
