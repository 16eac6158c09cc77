// What goes round the saved picture: its file name, its title line and the legend of the
// colouring in use.
import {plural, count} from './summary.js';
import {PALETTE, OTHER_COLOUR} from './communities.js';

const day = (date) => [date.getFullYear(), String(date.getMonth() + 1).padStart(2, '0'), String(date.getDate()).padStart(2, '0')].join('-');

/** krugovid-map-YYYY-MM-DD.png, by the local date. */
export function pictureName(date) {
  return `krugovid-map-${day(date)}.png`;
}

/** The title line: the user's name, the date and the number of friends. */
export function pictureTitle(myName, friends, date) {
  return `Карта друзей${myName ? ': ' + myName : ''} · ${day(date)} · ${count(friends)} ${plural(friends, ['друг', 'друга', 'друзей'])}`;
}

/**
 * The legend of the colouring in use: [{colour, text}]. By circle: each circle with its
 * count. By community: the communities with colours of their own, with their sizes, then the
 * grey of the others and of friends in none.
 */
export function pictureLegend(model, facts, state) {
  if (state.colour !== 'community') {
    return model.circles.map((c, k) => ({colour: c.color, text: `${c.label || `Круг ${k + 1}`} (${count(c.members.length)})`}));
  }
  const {list, of} = facts.communities;
  const own = list.filter((c) => c.members.length && c.colour !== OTHER_COLOUR).slice(0, PALETTE.length);
  let rest = 0;
  for (let i = 0; i < of.length; i++) if (of[i] < 0 || !own.includes(list[of[i]])) rest++;
  const items = own.map((c) => ({colour: c.colour, text: `${c.name} (${count(c.members.length)})`}));
  if (rest) items.push({colour: OTHER_COLOUR, text: `прочие и без сообщества (${count(rest)})`});
  return items;
}
