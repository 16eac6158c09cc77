#!/usr/bin/python3
"""Loads the exported graph files with real network tools and compares them with what the
export was given.

Usage: check_graph_files.py EXPECT.json FILE.graphml FILE.gexf
EXPECT.json: {"nodes": {id: {attribute: value, ...}}, "edges": [[a, b, kind], ...],
              "colours": {id: [r, g, b]}}
Prints one line per reader that agreed; exits 1 with the differences otherwise.
"""
import json
import math
import sys

import igraph
import networkx as nx

ATTRIBUTES = ["name", "circle", "university", "faculty", "department", "sex", "marital",
              "mutual_friends", "page_read", "x", "y"]
# Only on friends' nodes: when EXPECT.json leaves them out of a node, the node must lack them.
FRIEND_ATTRIBUTES = ["community", "community_name", "betweenness"]

problems = []


def same(a, b):
    if isinstance(a, float) or isinstance(b, float):
        return isinstance(a, (int, float)) and isinstance(b, (int, float)) and math.isclose(
            a, b, rel_tol=0, abs_tol=1e-9)
    return a == b and type(a) is type(b)


def compare(reader, got_nodes, got_edges, expect):
    if set(got_nodes) != set(expect["nodes"]):
        problems.append(f"{reader}: node ids {sorted(got_nodes)} != {sorted(expect['nodes'])}")
        return
    for node_id, attributes in expect["nodes"].items():
        for name in FRIEND_ATTRIBUTES:
            got = got_nodes[node_id].get(name)
            # igraph gives every node every attribute: NaN or "" where a node has none.
            missing = got is None or got == "" or (isinstance(got, float) and math.isnan(got))
            if name not in attributes and not missing:
                problems.append(f"{reader}: node {node_id!r} has {name} = {got!r}")
        for name in ATTRIBUTES + [a for a in FRIEND_ATTRIBUTES if a in attributes]:
            want, got = attributes[name], got_nodes[node_id].get(name)
            # igraph keeps every number as a float.
            if reader == "igraph" and isinstance(want, int) and not isinstance(want, bool):
                want = float(want)
            # networkx reads an empty data element as no value at all.
            if reader.startswith("networkx") and want == "" and got is None:
                continue
            if not same(got, want):
                problems.append(f"{reader}: node {node_id!r} {name}: {got!r} != {want!r}")
    want_edges = sorted((min(a, b), max(a, b), kind) for a, b, kind in expect["edges"])
    if sorted(got_edges) != want_edges:
        problems.append(f"{reader}: edges {sorted(got_edges)} != {want_edges}")


def networkx_edges(graph):
    return [(min(a, b), max(a, b), d.get("kind")) for a, b, d in graph.edges(data=True)]


def main():
    expect_file, graphml_file, gexf_file = sys.argv[1:4]
    with open(expect_file, encoding="utf-8") as f:
        expect = json.load(f)
    count = f"{len(expect['nodes'])} nodes, {len(expect['edges'])} edges"

    g = nx.read_graphml(graphml_file)
    if g.is_directed() or g.is_multigraph():
        problems.append("networkx GraphML: not a simple undirected graph")
    compare("networkx GraphML", dict(g.nodes(data=True)), networkx_edges(g), expect)
    print(f"networkx read_graphml: {count}")

    g = nx.read_gexf(gexf_file, version="1.2draft")
    if g.is_directed() or g.is_multigraph():
        problems.append("networkx GEXF: not a simple undirected graph")
    compare("networkx GEXF", dict(g.nodes(data=True)), networkx_edges(g), expect)
    for node_id, data in g.nodes(data=True):
        viz = data.get("viz", {})
        colour = viz.get("color", {})
        got = [colour.get("r"), colour.get("g"), colour.get("b")]
        if got != expect["colours"][node_id]:
            problems.append(f"GEXF colour of {node_id!r}: {got} != {expect['colours'][node_id]}")
        position = viz.get("position", {})
        want = [expect["nodes"][node_id]["x"], -expect["nodes"][node_id]["y"]]
        got = [position.get("x"), position.get("y")]
        if not all(same(float(a), float(b)) for a, b in zip(got, want) if a is not None) or None in got:
            problems.append(f"GEXF position of {node_id!r}: {got} != {want}")
        if data.get("label") != expect["nodes"][node_id]["name"]:
            problems.append(f"GEXF label of {node_id!r}: {data.get('label')!r}")
    print(f"networkx read_gexf: {count}")

    g = igraph.Graph.Read_GraphML(graphml_file)
    if g.is_directed():
        problems.append("igraph: directed")
    nodes = {v["id"]: v.attributes() for v in g.vs}
    edges = []
    for e in g.es:
        a, b = g.vs[e.source]["id"], g.vs[e.target]["id"]
        edges.append((min(a, b), max(a, b), e["kind"]))
    compare("igraph", nodes, edges, expect)
    print(f"igraph Read_GraphML: {count}")

    if problems:
        print("\n".join(problems), file=sys.stderr)
        sys.exit(1)


main()
