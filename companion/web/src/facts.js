// What the map knows besides the body's places: the details block, when the report has one,
// and the communities with the pieces each is ordered by.
import {readDetails} from './details.js';
import {placeOnCircles} from './model.js';
import {mapCommunities} from './communities.js';
import {louvainCommunities, splitCommunities, nestedPieces} from './arrangement.js';

/**
 * The facts of the map `model`, from the details block's text (null when the report has none):
 * {details (null without a block), communities {of, list}, pieces (a number per friend, nested
 * in the communities: each split by the communities of its own lines, the block's where it
 * gives them, else by the page's own Louvain), pageRead and isNew (null when unknown)}.
 * Without named communities in the block the page finds its own. The block's circles (each
 * friend's, and their colours) go into `model` first.
 */
export function mapFacts(model, detailsJson) {
  const details = readDetails(detailsJson, model.people);
  if (details) placeOnCircles(model, details);
  const named = details && details.communities.length;
  const communities = named ? mapCommunities(model, details) : mapCommunities(model, null, louvainCommunities(model));
  // krugovid has split its communities already; a block without the pieces gets the page's own.
  const pieces = (named && nestedPieces(communities.of, details.piece)) || splitCommunities(model, communities.of);
  return {
    details,
    communities,
    pieces,
    pageRead: details ? details.pageRead : null,
    isNew: details ? details.isNew : null,
  };
}
