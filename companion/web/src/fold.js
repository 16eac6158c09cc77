// Long lists shown short: the first names, then a button "и ещё N" that shows the rest.

export const FOLD_AFTER = 30;

/** A button with its text; `label` as its accessible name when given. */
export function button(text, onClick, className = '') {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = text;
  if (className) b.className = className;
  if (onClick) b.addEventListener('click', onClick);
  return b;
}

/**
 * Fills `list` (a <ul> or <ol>) with one <li> per item, made by render(item), the first
 * `limit` at once and the rest only when "и ещё N" is pressed, so that a list of thousands
 * costs nothing until it is opened.
 */
export function foldedList(list, items, render, limit = FOLD_AFTER) {
  const li = (item) => {
    const el = document.createElement('li');
    el.append(render(item));
    return el;
  };
  list.replaceChildren(...items.slice(0, limit).map(li));
  if (items.length <= limit) return;
  const more = document.createElement('li');
  more.append(
    button(`и ещё ${items.length - limit}`, () => {
      more.replaceWith(...items.slice(limit).map(li));
    }, 'more'),
  );
  list.append(more);
}

/**
 * Folds the member lists of the report's "Группы" and "Интересы" sections: under each heading,
 * past the first `limit` members, the rest is hidden behind "и ещё N". Only the page's tree
 * changes, never the report's text: members are the profile links, or, in a report without
 * links, the names between ", ".
 */
export function foldMemberLists(doc, limit = FOLD_AFTER) {
  for (const id of ['group3', 'group4']) {
    const table = doc.getElementById(id);
    const cell = table && table.querySelector('td');
    if (!cell) continue;
    // The runs of nodes between the headings.
    let run = [];
    const runs = [run];
    for (const node of [...cell.childNodes]) {
      if (node.nodeType === 1 && /^H[1-6]$/.test(node.tagName)) runs.push((run = []));
      else run.push(node);
    }
    for (const nodes of runs) foldRun(doc, nodes, limit);
  }
}

function foldRun(doc, nodes, limit) {
  const links = nodes.filter((n) => n.nodeType === 1 && n.tagName === 'A');
  let hidden = [];
  let count = 0;
  if (links.length) {
    if (links.length <= limit) return;
    // Everything after the separator that follows the last shown link.
    const cut = nodes.indexOf(links[limit - 1]) + 2;
    hidden = nodes.slice(cut).filter((n) => !(n.nodeType === 1 && n.tagName === 'TABLE'));
    count = links.length - limit;
  } else {
    const texts = nodes.filter((n) => n.nodeType === 3 && n.data.includes(', '));
    if (texts.length !== 1) return;
    const text = texts[0];
    const names = text.data.split(', ');
    // The text ends with ", ": the last piece is what follows the last name.
    if (names.length - 1 <= limit) return;
    let shown = '';
    for (let k = 0; k < limit; k++) shown += names[k] + ', ';
    const rest = text.splitText(shown.length);
    hidden = [rest];
    count = names.length - 1 - limit;
  }
  if (!hidden.length) return;
  const box = doc.createElement('span');
  box.className = 'folded';
  box.hidden = true;
  hidden[0].before(box);
  box.append(...hidden);
  const more = button(`и ещё ${count}`, () => {
    box.hidden = false;
    more.remove();
  }, 'more');
  box.before(more);
}
