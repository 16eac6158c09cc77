// What the map knows besides the body's places: the details block, when the report has one,
// and the communities with the pieces each is ordered by.
import {readDetails} from './details.js';
import {mapCommunities} from './communities.js';
import {louvainCommunities, splitCommunities, refineCommunities} from './arrangement.js';

/**
 * The facts of the map `model`, from the details block's text (null when the report has none):
 * {details (null without a block), communities {of, list}, pieces (a number per friend, nested
 * in the communities), pageRead and isNew (null when unknown)}. Without named communities the
 * page finds its own, and splits them by their own lines; with them, a community's pieces are
 * its departments (or faculties).
 */
export function mapFacts(model, detailsJson) {
  const details = readDetails(detailsJson, model.people);
  let communities;
  let pieces;
  if (details && details.communities.length) {
    communities = mapCommunities(model, details);
    pieces = refineCommunities(communities.of, (i) => details.department[i] || details.faculty[i]);
  } else {
    communities = mapCommunities(model, null, louvainCommunities(model));
    pieces = splitCommunities(model, communities.of);
  }
  return {
    details,
    communities,
    pieces,
    pageRead: details ? details.pageRead : null,
    isNew: details ? details.isNew : null,
  };
}
