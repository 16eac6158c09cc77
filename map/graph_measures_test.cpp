#include "map/graph_measures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace krugovid {
namespace {

using Ties = std::vector<std::pair<uint32_t, uint32_t>>;

// Every pair among the places [first, first + size).
void add_clique(Ties& ties, uint32_t first, uint32_t size) {
  for (uint32_t a = first; a < first + size; ++a)
    for (uint32_t b = a + 1; b < first + size; ++b) ties.emplace_back(a, b);
}

// Three groups of six, each tied within; 5-6 and 11-12 join them in a chain; 18 has no tie.
Ties three_groups() {
  Ties ties;
  for (uint32_t first : {0u, 6u, 12u}) add_clique(ties, first, 6);
  ties.emplace_back(5, 6);
  ties.emplace_back(11, 12);
  return ties;
}

TEST(GraphMeasures, CommunitiesAreTheGroupsNumberedByFirstNode) {
  const GraphMeasures m = measure_graph(19, three_groups());
  std::vector<int> expect(19, -1);
  for (int i = 0; i < 18; ++i) expect[i] = i / 6;
  EXPECT_EQ(m.community, expect);
  // Groups of six are too small to split: each is one piece.
  EXPECT_EQ(m.piece, expect);
}

TEST(GraphMeasures, PiecesSplitEachCommunityByItsOwnTies) {
  // Ten groups in a chain, each two cliques of eight joined by four ties. In the whole graph
  // the pair is one community; among the group's own ties alone, its two cliques part. Places
  // interleave the two cliques, so that neither piece is one run of places.
  const auto at = [](uint32_t group, uint32_t half, uint32_t k) {
    return group * 16 + k * 2 + half;
  };
  Ties ties;
  for (uint32_t g = 0; g < 10; ++g) {
    for (uint32_t half : {0u, 1u})
      for (uint32_t a = 0; a < 8; ++a)
        for (uint32_t b = a + 1; b < 8; ++b) ties.emplace_back(at(g, half, a), at(g, half, b));
    for (uint32_t k = 0; k < 4; ++k) ties.emplace_back(at(g, 0, k), at(g, 1, k));
    if (g > 0) ties.emplace_back(at(g - 1, 0, 7), at(g, 1, 7));
  }
  const GraphMeasures m = measure_graph(161, ties);
  std::vector<int> community(161, -1);
  std::vector<int> piece(161, -1);
  for (uint32_t i = 0; i < 160; ++i) {
    community[i] = static_cast<int>(i / 16);
    piece[i] = static_cast<int>(2 * (i / 16) + i % 2);
  }
  EXPECT_EQ(m.community, community);
  EXPECT_EQ(m.piece, piece);
}

TEST(GraphMeasures, SameGraphSameResultRunAfterRun) {
  // A graph where modularity has many near ties, so that an unseeded search would wander.
  Ties ties;
  for (uint32_t a = 0; a < 60; ++a)
    for (uint32_t step : {1u, 2u, 7u}) ties.emplace_back(a, (a + step) % 60);
  const GraphMeasures first = measure_graph(60, ties, 600);
  EXPECT_EQ(first.sources, kFewestSources);
  for (int run = 0; run < 3; ++run) {
    const GraphMeasures again = measure_graph(60, ties, 600);
    EXPECT_EQ(again.community, first.community);
    EXPECT_EQ(again.piece, first.piece);
    EXPECT_EQ(again.betweenness, first.betweenness);
  }
}

TEST(GraphMeasures, ExactBetweennessOfSmallGraphs) {
  // networkx.betweenness_centrality(normalized=True) gives the same numbers.
  struct {
    const char* what;
    size_t nodes;
    Ties ties;
    std::vector<double> expect;
  } cases[] = {
      {"a path of three", 3, {{0, 1}, {1, 2}}, {0, 1, 0}},
      {"a path of four", 4, {{0, 1}, {1, 2}, {2, 3}}, {0, 2.0 / 3, 2.0 / 3, 0}},
      {"a star and a loner", 5, {{0, 1}, {0, 2}, {0, 3}}, {0.5, 0, 0, 0, 0}},
      {"a square: two ways round",
       4,
       {{0, 1}, {1, 2}, {2, 3}, {3, 0}},
       {1.0 / 6, 1.0 / 6, 1.0 / 6, 1.0 / 6}},
      {"two nodes", 2, {{0, 1}}, {0, 0}},
      {"no ties", 3, {}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const GraphMeasures m = measure_graph(c.nodes, c.ties);
    ASSERT_EQ(m.betweenness.size(), c.expect.size());
    for (size_t i = 0; i < c.expect.size(); ++i) EXPECT_NEAR(m.betweenness[i], c.expect[i], 1e-12);
  }
}

TEST(GraphMeasures, SampledBetweennessFindsTheBridge) {
  // Two groups of 100 joined by the tie 99-100: 9,900 of the 19,701 pairs of other nodes pass
  // through each end.
  Ties ties;
  add_clique(ties, 0, 100);
  add_clique(ties, 100, 100);
  ties.emplace_back(99, 100);
  const GraphMeasures m = measure_graph(200, ties, /*budget=*/1000);
  EXPECT_EQ(m.sources, kFewestSources);
  const double exact = 9900.0 / 19701.0;
  EXPECT_NEAR(m.betweenness[99], exact, 0.1 * exact);
  EXPECT_NEAR(m.betweenness[100], exact, 0.1 * exact);
  for (uint32_t i : {0u, 50u, 101u, 199u}) EXPECT_EQ(m.betweenness[i], 0.0) << i;
  EXPECT_EQ(measure_graph(200, ties, 1u << 30).sources, 200u);  // a budget this large: all
}

TEST(GraphMeasures, BadTiesAreRefused) {
  struct {
    Ties ties;
    std::string message;
  } cases[] = {
      {{{0, 3}}, "a tie names node 3 of 3"},
      {{{7, 1}}, "a tie names node 7 of 3"},
      {{{1, 1}}, "a tie joins node 1 to itself"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      (void)measure_graph(3, c.ties);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(GraphMeasures, EmptyGraph) {
  const GraphMeasures m = measure_graph(0, {});
  EXPECT_TRUE(m.community.empty());
  EXPECT_TRUE(m.piece.empty());
  EXPECT_TRUE(m.betweenness.empty());
}

}  // namespace
}  // namespace krugovid
