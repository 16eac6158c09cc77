// The map's state in one place: the order and the places, the colouring, what is shown, who is
// in focus, which community is lit and who was found. The panel and the view read `state`; only
// the update functions here change it, and each change that changes something is passed to
// `changed` (the page redraws).

/**
 * Makes the state from `initial` (positions and arrangement are needed; the rest has defaults;
 * circles: the number of circles). Returns {state, ...update functions}. `state` is read-only:
 * assigning to it throws, and its lists are frozen.
 */
export function createState({circles, positions, arrangement}, changed = () => {}) {
  const s = {
    version: 0,
    positions,
    bundled: null,
    arrangement,
    bundle: false,
    colour: 'circle',
    focus: -1,
    pinned: false,
    community: -1,
    matches: Object.freeze([]),
    showCircle: Object.freeze(new Array(circles).fill(true)),
    showPoints: Object.freeze(new Array(circles).fill(true)),
    showLines: Object.freeze(new Array(circles).fill(true)),
    moving: false,
  };
  const state = {};
  for (const key of Object.keys(s)) Object.defineProperty(state, key, {get: () => s[key], enumerable: true});
  Object.freeze(state);

  // Sets what differs and tells of it; returns whether anything did.
  const set = (changes) => {
    const keys = Object.keys(changes).filter((k) => s[k] !== changes[k]);
    if (!keys.length) return false;
    for (const k of keys) s[k] = changes[k];
    changed(keys);
    return true;
  };
  return {
    state,
    /** Friend i in focus (-1: none), pinned or not; nobody in focus is never pinned. */
    setFocus: (i, pinned = false) => set({focus: i, pinned: pinned && i >= 0}),
    /** Community c lit (-1: none). */
    setCommunity: (c) => set({community: c}),
    /** The friends found, best first. */
    setMatches: (list) => (list.length || s.matches.length ? set({matches: Object.freeze([...list])}) : false),
    /** An order with its places (x0, y0, x1, ...) and its bundled lines (null: straight). */
    setArrangement: (arrangement, positions, bundled = null) => {
      if (arrangement === s.arrangement && positions === s.positions && bundled === s.bundled) return false;
      return set({arrangement, positions, bundled, bundle: !!bundled, version: s.version + 1});
    },
    /** 'circle' or 'community'. */
    setColour: (colour) => set({colour: colour === 'community' ? 'community' : 'circle'}),
    /** Shows or hides circle c's ring ('showCircle'), points ('showPoints') or lines ('showLines'). */
    setShown: (what, c, on) => {
      if (!['showCircle', 'showPoints', 'showLines'].includes(what) || s[what][c] === on) return false;
      const list = [...s[what]];
      list[c] = on;
      return set({[what]: Object.freeze(list)});
    },
    /** Whether the view is moving (pan or zoom under way). */
    setMoving: (moving) => set({moving}),
  };
}
