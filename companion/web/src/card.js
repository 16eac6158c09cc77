// The card beside the friend in focus: who they are, where they stand, and their page on the site.

/**
 * The card's lines for friend i, as [label, value] pairs ('' label: a line of its own), and the
 * profile address or ''. info: {model, details (or null), communities: {of, list}, profileBase}.
 */
export function cardLines(i, {model, details, communities, profileBase}) {
  const p = model.people[i];
  const lines = [];
  const circle = model.circles[p.circle];
  if (circle && circle.label) lines.push(['Круг', circle.label]);
  if (details) {
    // "Кафедра: Кафедра высшей алгебры" says it twice: a value that names its kind goes alone.
    const named = (label, value) => value && lines.push([value.toLowerCase().startsWith(label.toLowerCase()) ? '' : label, value]);
    named('Факультет', [details.faculty[i], details.university[i]].filter(Boolean).join(', '));
    named('Кафедра', details.department[i]);
  }
  const c = communities.of[i];
  lines.push(['Сообщество', c >= 0 ? communities.list[c].name : 'нет (ни одного общего друга)']);
  lines.push(['Общих друзей', String(model.neighbours[i].length)]);
  if (details && !details.pageRead[i]) lines.push(['', 'Страницу прочитать не удалось']);
  if (details && details.isNew[i]) lines.push(['', 'Новый друг с прошлого запуска']);
  const link = profileBase && p.id ? profileBase + encodeURIComponent(p.id) : '';
  return {name: p.name, colour: c >= 0 ? communities.list[c].colour : '', lines, link};
}

export class FriendCard {
  constructor(el, info) {
    this.el = el;
    this.info = info;
    this.shown = -1;
  }

  /** Shows friend i's card beside (x, y) in the window; a pinned card takes the pointer, for its link. */
  show(i, x, y, pinned) {
    const el = this.el;
    if (i !== this.shown) {
      this.shown = i;
      const {name, colour, lines, link} = cardLines(i, this.info);
      const title = document.createElement('div');
      title.className = 'card-name';
      title.textContent = name;
      const list = document.createElement('dl');
      for (const [label, value] of lines) {
        const row = document.createElement('div');
        if (label) {
          const dt = document.createElement('dt');
          dt.textContent = label + ':';
          row.append(dt);
        }
        const dd = document.createElement('dd');
        if (label === 'Сообщество' && colour) {
          const swatch = document.createElement('span');
          swatch.className = 'swatch';
          swatch.style.background = colour;
          dd.append(swatch);
        }
        dd.append(value);
        row.append(dd);
        list.append(row);
      }
      el.replaceChildren(title, list);
      if (link) {
        const a = document.createElement('a');
        a.href = link;
        a.target = '_blank';
        a.rel = 'noopener noreferrer';
        a.textContent = 'Страница на сайте';
        el.append(a);
      }
    }
    el.classList.toggle('pinned', pinned);
    el.hidden = false;
    // Beside the point, on whichever side has room.
    const w = el.offsetWidth;
    const h = el.offsetHeight;
    const left = x + 16 + w > window.innerWidth - 4 ? x - 16 - w : x + 16;
    el.style.left = Math.max(4, left) + 'px';
    el.style.top = Math.max(4, Math.min(window.innerHeight - h - 4, y - h / 2)) + 'px';
  }

  hide() {
    this.el.hidden = true;
    this.shown = -1;
  }
}
