// What the report body hands over: the Person constructor it calls, the user's name, one entry
// per friend in `persons` and the circle captions with their places.

/** The constructor the body's data script calls; the body fixes its six arguments. */
export function Person(name, id, x, y, tr, friends) {
  this.name = name;
  this.id = id;
  this.x = x;
  this.y = y;
  this.tr = tr;
  this.friends = friends;
}

const text = (v) => (typeof v === 'string' ? v : v == null ? '' : String(v));
/** An id as text: the body writes texts, anything else is read as its text. */
export const idText = text;
const number = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** The friends of `persons`, as plain records; "dummy" and anything not made by Person are passed over. */
export function readPeople(persons, PersonType = Person) {
  const people = [];
  if (!persons || typeof persons !== 'object') return people;
  // The values in the keys' order, without a look-up per key; "dummy" is no Person.
  const values = Object.values(persons);
  for (let k = 0; k < values.length; k++) {
    const p = values[k];
    if (!(p instanceof PersonType)) continue;
    people.push({
      name: text(p.name),
      id: text(p.id),
      x: number(p.x),
      y: number(p.y),
      tr: p.tr === 1 || p.tr === true,
      // The body's own list, not copied: the model reads each id as text (see idText).
      friends: Array.isArray(p.friends) ? p.friends : [],
    });
  }
  return people;
}

/**
 * A caption's place from its style text. The body writes it in braces, which the browser's
 * style parser drops, so the numbers are read from the attribute itself.
 */
export function captionPlace(style) {
  const left = /left:\s*(-?\d+)/.exec(style || '');
  const top = /top:\s*(-?\d+)/.exec(style || '');
  return left && top ? {left: parseInt(left[1], 10), top: parseInt(top[1], 10)} : null;
}
