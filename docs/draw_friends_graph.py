#!/usr/bin/python3
"""Draws a friends.graphml with networkx and matplotlib, as a network tool reads it.

Usage: docs/draw_friends_graph.py friends.graphml picture.png
Needs python3-networkx and python3-matplotlib.
The points stand where the report puts them, coloured by circle (hollow: the page could not
be read); lines are mutual ties.
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import networkx as nx

COLOURS = {0: "#222222", 1: "#c0392b", 2: "#2e86c1", 3: "#27ae60", 4: "#8e44ad"}
# The circles as the report's captions name them.
CIRCLES = {1: "кафедра", 2: "факультет", 3: "университет", 4: "друзья"}

graph = nx.read_graphml(sys.argv[1])
position = {n: (d["x"], -d["y"]) for n, d in graph.nodes(data=True)}
mutual = [(a, b) for a, b, d in graph.edges(data=True) if d["kind"] == "mutual"]

fig, ax = plt.subplots(figsize=(9, 9), dpi=100)
nx.draw_networkx_edges(graph, position, edgelist=mutual, edge_color="#36638e", alpha=0.25,
                       width=0.6, ax=ax)
for circle, colour in COLOURS.items():
    nodes = [n for n, d in graph.nodes(data=True) if d["circle"] == circle]
    unread = [n for n in nodes if not graph.nodes[n]["page_read"]]
    read = [n for n in nodes if n not in unread]
    label = CIRCLES.get(circle, "вы")
    nx.draw_networkx_nodes(graph, position, nodelist=read, node_color=colour,
                           node_size=60 if circle else 120, label=f"{label} ({len(nodes)})", ax=ax)
    if unread:
        nx.draw_networkx_nodes(graph, position, nodelist=unread, node_color="white",
                               edgecolors=colour, node_size=60, ax=ax)
unread_count = sum(1 for _, d in graph.nodes(data=True) if not d["page_read"])
ax.set_title(f"friends.graphml в networkx: {graph.number_of_nodes()} узлов, "
             f"{len(mutual)} общих связей; пустые кружки: страница не прочитана ({unread_count})")
ax.legend(loc="lower right", fontsize=8)
ax.set_aspect("equal")
ax.axis("off")
fig.tight_layout()
fig.savefig(sys.argv[2])
