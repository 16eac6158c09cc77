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
 * What tells friends of one name apart. Returns a function of a friend's index: '' when nobody
 * else on the map has just that name, else the first of `traits` (functions of a friend's index
 * giving a text, '' when unknown) whose value no other friend of that name shares; a friend
 * alike in every trait gets the first value known and the id. The names are grouped at the
 * first call, each group worked out when one of its friends is first asked for.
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
  const values = traits.map((trait) => group.map(trait));
  const labels = new Map();
  group.forEach((i, k) => {
    for (const column of values) {
      const v = column[k];
      if (v && column.indexOf(v) === column.lastIndexOf(v)) return labels.set(i, v);
    }
    const known = values.map((column) => column[k]).find(Boolean);
    labels.set(i, (known ? known + ', ' : '') + 'id ' + ids[i]);
  });
  return labels;
}
