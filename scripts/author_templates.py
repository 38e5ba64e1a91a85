#!/usr/bin/env python3
"""Writes the built-in template folders (templates/<name>/template.json).

The four templates share one set of layout kinds (title, section, agenda, bullets, two columns,
image with text, metrics, icon grid, chart, table, process, quote, team, closing); each template
draws them in its own style: its colours, fonts, icon weight, card shape and ornaments. Text
boxes carry the length limits that fit their box, so that the longest content a schema allows
still fits (the layout check in tests/layout_check proves it in the browser).

Fields that name people, their roles or contact details (a presenter, a quote's author, a team
member, a contact line) carry no sample text: when a model leaves such a field out, the slide
shows nothing there rather than a made-up name that reads as real. Such fields are sized for
what people write: a "name, organisation" line needs 60 characters.

Run after changing a style or a layout: `python3 scripts/author_templates.py`.
"""
import json
import math
import os

W, H = 1280, 720
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "templates")

# Average glyph width and safety share used to turn a box into a character limit. The layout
# check measures the real text in the browser; these only need to be a little conservative.
GLYPH = {"regular": 0.56, "bold": 0.60}
FILL_SHARE = 0.78
# Room a presenter or an author line needs at least (an ordinary "name, role, organisation").
ATTRIBUTION_LENGTH = 60


def capacity(width, height, size, line_height=1.25, bold=False, lines=None):
    per_line = width / (size * GLYPH["bold" if bold else "regular"])
    n_lines = lines if lines is not None else max(1, math.floor(height / (size * line_height) + 0.05))
    if n_lines == 1:
        return max(4, math.floor(per_line * 0.86))
    return max(8, math.floor(per_line * n_lines * FILL_SHARE))


def font(style, role, size, color=None, bold=None, italic=None, line_height=1.25):
    family = style["heading_font"] if role == "heading" else style["body_font"]
    f = {"size": size, "family": family, "color": color or style["text"], "line_height": line_height}
    bold = style["heading_bold"] if bold is None and role == "heading" else bold
    if bold:
        f["bold"] = True
    if italic:
        f["italic"] = True
    return f


def text(name, x, y, w, h, sample, f, align="left", valign="top", min_length=None, max_length=None,
         decorative=False):
    bold = bool(f.get("bold"))
    limit = max_length or capacity(w, h, f["size"], f.get("line_height", 1.25), bold)
    return {
        "type": "text",
        "position": {"x": x, "y": y},
        "size": {"width": w, "height": h},
        "font": f,
        "alignment": {"horizontal": align, "vertical": valign},
        "runs": [{"text": sample}],
        "decorative": decorative,
        "name": name,
        "max_length": min(limit, max(limit, len(sample))),
        "min_length": min_length if min_length is not None else max(1, min(len(sample), limit // 6)),
    }


def attribution(name, x, y, w, h, f, align="left", valign="top"):
    """A field about people (who presents, who said it, who is on the team, whom to contact):
    no sample text, since a sample there reads as a fact about someone."""
    el = text(name, x, y, w, h, "", f, align=align, valign=valign)
    if name in ("presenter", "author"):
        assert el["max_length"] >= ATTRIBUTION_LENGTH, f"{name} box holds only {el['max_length']} characters"
    return el


def rect(x, y, w, h, color, opacity=None):
    """A filled box. A container rather than a polygon: it has a size, so theme extraction can
    weigh the page and the bands by their area."""
    fill = {"color": color}
    if opacity is not None:
        fill["opacity"] = opacity
    return {"type": "container", "position": {"x": x, "y": y}, "size": {"width": w, "height": h}, "fill": fill}


def ellipse(x, y, w, h, color):
    return {"type": "vector", "shape": "ellipse", "closed": True,
            "points": [{"x": x, "y": y}, {"x": x + w, "y": y + h}], "fill": {"color": color}}


def line(x1, y1, x2, y2, color, width=2):
    return {"type": "vector", "closed": False, "points": [{"x": x1, "y": y1}, {"x": x2, "y": y2}],
            "stroke": {"color": color, "width": width}}


def card(x, y, w, h, style, color=None):
    c = {"type": "container", "position": {"x": x, "y": y}, "size": {"width": w, "height": h},
         "fill": {"color": color or style["card"]}}
    r = style["radius"]
    if r:
        c["border_radius"] = {"tl": r, "tr": r, "bl": r, "br": r}
    if style.get("card_stroke"):
        c["stroke"] = {"color": style["stroke"], "width": 1}
    return c


def image(name, x, y, w, h, prompt, style, radius=None):
    el = {"type": "image", "position": {"x": x, "y": y}, "size": {"width": w, "height": h},
          "data": "/static/images/placeholder.jpg", "fit": "cover", "decorative": False, "name": name,
          "prompt": prompt, "is_icon": False}
    r = style["radius"] if radius is None else radius
    if r:
        el["border_radius"] = {"tl": r, "tr": r, "bl": r, "br": r}
    return el


def icon(name, x, y, size, icon_name, color, style):
    weight = style["icon_weight"]
    file = f"{icon_name}.svg" if weight == "regular" else f"{icon_name}-{weight}.svg"
    return {"type": "image", "position": {"x": x, "y": y}, "size": {"width": size, "height": size},
            "data": f"/static/icons/{weight}/{file}", "fit": "contain", "color": color, "decorative": False,
            "name": name, "prompt": icon_name.replace("-", " "), "is_icon": True, "icon_type": weight}


def component(cid, description, elements, x=0, y=0):
    return {"id": cid, "description": description, "position": {"x": x, "y": y}, "elements": elements}


def layout(lid, description, components):
    # Boxes are drawn for the longest content; the export sizes a slide with less to its content
    # (runners/export/src/render/content_sizing.js).
    return {"id": lid, "description": description, "components": components, "size_to_content": True}


# ---------------------------------------------------------------------------------------------
# Styles. Every text colour is chosen against the surface it sits on (contrast of 4.5:1 at least).

STYLES = {
    "general": {
        "name": "General",
        "description": "A clean, bright template for any topic: white pages, a confident blue accent and friendly rounded cards.",
        "background": "#FFFFFF", "card": "#F1F5F9", "stroke": "#CBD5E1",
        "primary": "#2563EB", "on_primary": "#FFFFFF", "text": "#0F172A", "muted": "#475569",
        "accent_soft": "#DBEAFE", "on_accent_soft": "#1E3A8A",
        "graph": ["#2563EB", "#0EA5E9", "#10B981", "#F59E0B", "#EF4444", "#8B5CF6"],
        "heading_font": "Inter", "body_font": "Inter", "heading_bold": True,
        "icon_weight": "bold", "radius": 16, "ornament": "bar", "card_stroke": False,
    },
    "midnight": {
        "name": "Midnight",
        "description": "A dark, high-contrast template for technology and product stories: deep navy pages with electric cyan highlights.",
        "background": "#0B1120", "card": "#1E293B", "stroke": "#334155",
        "primary": "#22D3EE", "on_primary": "#0B1120", "text": "#F8FAFC", "muted": "#CBD5E1",
        "accent_soft": "#164E63", "on_accent_soft": "#ECFEFF",
        "graph": ["#22D3EE", "#A78BFA", "#34D399", "#FBBF24", "#F472B6", "#60A5FA"],
        "section_background": "#164E63", "on_section": "#ECFEFF",
        "heading_font": "Space Grotesk", "body_font": "Inter", "heading_bold": True,
        "icon_weight": "duotone", "radius": 20, "ornament": "glow", "card_stroke": False,
    },
    "paper": {
        "name": "Paper",
        "description": "A minimal, editorial template: warm off-white pages, serif headlines, hairline rules and generous white space.",
        "background": "#FAF8F3", "card": "#F0EBE1", "stroke": "#D6CFC2",
        "primary": "#9A3412", "on_primary": "#FFFFFF", "text": "#1C1917", "muted": "#57534E",
        "accent_soft": "#F0EBE1", "on_accent_soft": "#7C2D12",
        "graph": ["#9A3412", "#57534E", "#C2410C", "#A8A29E", "#78350F", "#D6A77A"],
        "heading_font": "Playfair Display", "body_font": "Source Sans 3", "heading_bold": False,
        "icon_weight": "light", "radius": 0, "ornament": "rule", "card_stroke": True,
    },
    "corporate": {
        "name": "Corporate",
        "description": "A structured business template: navy header bands, teal accents, square cards and a steady sans-serif for reports and reviews.",
        "background": "#FFFFFF", "card": "#F3F6FA", "stroke": "#C7D2E0",
        "primary": "#12355B", "on_primary": "#FFFFFF", "text": "#13263D", "muted": "#4A5B70",
        "accent_soft": "#E0F2F1", "on_accent_soft": "#0F4C47",
        "graph": ["#12355B", "#0F766E", "#3B82F6", "#F59E0B", "#64748B", "#14B8A6"],
        "heading_font": "IBM Plex Sans", "body_font": "IBM Plex Sans", "heading_bold": True,
        "icon_weight": "regular", "radius": 4, "ornament": "band", "card_stroke": False,
    },
}


def background(style, dark_title=False):
    """The page itself plus the template's ornaments; all decorative."""
    s = style
    els = [rect(0, 0, W, H, s.get("section_background", s["primary"]) if dark_title else s["background"])]
    orn = s["ornament"]
    if orn == "bar" and not dark_title:
        els.append(rect(0, 0, 12, H, s["primary"]))
    elif orn == "glow":
        els.append(ellipse(1060, -280, 480, 480, s["accent_soft"] if not dark_title else s["card"]))
    elif orn == "rule" and not dark_title:
        els.append(line(64, H - 48, W - 64, H - 48, s["stroke"], 1))
    elif orn == "band" and not dark_title:
        els.append(rect(0, H - 16, W, 16, s["primary"]))
    return component("background", "Page background and ornaments.", els)


def header(style, title_sample, max_len=None):
    """The slide title of content layouts; the corporate style draws it on a navy band."""
    s = style
    if s["ornament"] == "band":
        els = [rect(0, 0, W, 112, s["primary"]),
               text("title", 64, 28, W - 128, 56, title_sample, font(s, "heading", 36, s["on_primary"]),
                    valign="middle", max_length=max_len)]
    else:
        els = [text("title", 64, 44, W - 128, 56, title_sample, font(s, "heading", 38), valign="middle",
                    max_length=max_len)]
        if s["ornament"] == "rule":
            els.append(line(64, 112, 184, 112, s["primary"], 2))
    return component("header", "Slide title.", els)


def top(style):
    """Where content starts below the header."""
    return 148 if style["ornament"] == "band" else 136


# ---------------------------------------------------------------------------------------------
# Layouts


def title_layout(s):
    dark = s["ornament"] in ("glow",)
    on = s["text"] if dark or s["ornament"] != "bar" else s["text"]
    title_color = s["text"]
    comps = [background(s)]
    if s["ornament"] == "band":
        # A navy block over the upper part of the page carries the title, as the header bands of
        # the content slides do; subtitle and presenter sit on the white below. Title and
        # subtitle span the page's width: the boxes are larger than their length limits need, so
        # the export grows the type of a shorter text into them
        # (runners/export/src/render/content_sizing.js).
        comps[0]["elements"].append(rect(0, 0, W, 392, s["primary"]))
        comps.append(component("hero", "Deck title, subtitle and presenter.", [
            text("title", 96, 104, 1088, 256, "Quarterly Business Review", font(s, "heading", 56, s["on_primary"], line_height=1.12),
                 valign="bottom", max_length=64),
            text("subtitle", 96, 424, 1088, 136, "Results, priorities and the plan for the next quarter", font(s, "body", 24, s["muted"]),
                 max_length=capacity(1088, 72, 24)),
            attribution("presenter", 96, 580, 1088, 40, font(s, "body", 18, s["primary"], bold=True), valign="middle"),
        ]))
        return layout("title", "Opening slide with the deck title, a subtitle and the presenter.", comps)
    align = "center" if s["ornament"] == "rule" else "left"
    x = 160 if align == "center" else 96
    w = W - 2 * x
    comps.append(component("hero", "Deck title, subtitle and presenter.", [
        text("title", x, 136, w, 244, "Building the Future of Everyday Work", font(s, "heading", 56, title_color, line_height=1.12),
             align=align, valign="bottom", max_length=64),
        text("subtitle", x, 400, w, 120, "How small teams ship big ideas with focus and clear goals", font(s, "body", 24, s["muted"]),
             align=align, max_length=capacity(w, 72, 24)),
        attribution("presenter", x, 548, w, 40, font(s, "body", 18, s["primary"] if s["ornament"] != "paper" else s["muted"], bold=True),
                    align=align, valign="middle"),
    ]))
    return layout("title", "Opening slide with the deck title, a subtitle and the presenter.", comps)


def section_layout(s):
    comps = [background(s, dark_title=True)]
    on = s.get("on_section", s["on_primary"])
    comps.append(component("section", "Section number and heading.", [
        text("section_number", 96, 88, 300, 120, "02", font(s, "heading", 72, on), decorative=False, max_length=4,
             min_length=1),
        # 1000 px wide, the width its length limit is counted for: at 1088 the heading grown by
        # the content sizing set lines that ended within a hair of the box's edge, and
        # LibreOffice, whose advances are a little wider, broke them a word earlier.
        text("heading", 96, 216, 1000, 288, "Where we go from here", font(s, "heading", 54, on, line_height=1.12),
             max_length=capacity(1000, 150, 54, 1.12, bold=s["heading_bold"])),
        text("summary", 96, 512, 1088, 136, "The three bets that shape the next twelve months", font(s, "body", 22, on),
             max_length=capacity(900, 64, 22)),
    ]))
    return layout("section_divider", "Section divider that opens a new part of the deck with a number and a heading.", comps)


def agenda_layout(s):
    t = top(s)
    comps = [background(s), header(s, "Agenda")]
    lst = {
        "type": "text-list", "position": {"x": 96, "y": t + 20}, "size": {"width": 1088, "height": 470},
        "font": font(s, "body", 26, s["text"], line_height=1.3), "marker": "number", "gap": 18, "marker_gap": 18,
        "items": [[{"text": "Where we stand today"}], [{"text": "What our customers told us"}],
                  [{"text": "The plan for the next quarter"}], [{"text": "Risks and how we handle them"}],
                  [{"text": "Decisions we need today"}]],
        "decorative": False, "name": "sections", "max_items": 7, "min_items": 2, "max_item_length": 56,
        "min_item_length": 3,
    }
    comps.append(component("agenda", "Numbered list of the deck's sections.", [lst]))
    return layout("table_of_contents", "Table of contents: the agenda of the deck as a numbered list of its sections.", comps)


def bullets_layout(s):
    t = top(s)
    comps = [background(s), header(s, "What we learned this quarter")]
    lst = {
        "type": "text-list", "position": {"x": 96, "y": t + 16}, "size": {"width": 1088, "height": 500},
        "font": font(s, "body", 22, s["text"], line_height=1.35), "marker": "bullet", "gap": 16, "marker_gap": 16,
        "items": [[{"text": "Customers adopt the new workflow twice as fast when onboarding is guided"}],
                  [{"text": "Support requests fell by a third after the redesign"}],
                  [{"text": "Teams that share dashboards make decisions sooner"}],
                  [{"text": "Pricing clarity matters more than the price itself"}]],
        "decorative": False, "name": "points", "max_items": 6, "min_items": 2, "max_item_length": 130,
        "min_item_length": 8,
    }
    comps.append(component("content", "Bullet points.", [lst]))
    return layout("bullets", "Title with a list of bullet points for key messages or findings.", comps)


def two_columns_layout(s):
    t = top(s)
    comps = [background(s), header(s, "Two ways to grow")]
    for i, (h, b) in enumerate([("Expand the core", "Deepen the product for the customers we already serve: faster setup, richer reports and better integrations."),
                                ("Open new markets", "Bring the product to mid-sized firms in two new regions with local partners and a lighter plan.")]):
        x = 64 + i * 584
        # Open columns rather than fixed cards: a card as tall as the longest text stays mostly
        # empty at ordinary lengths, while a column has no edge to show it.
        comps.append(component(f"column_{i + 1}", "One column: heading and body text.", [
            line(x + 32, t + 8, x + 536, t + 8, s["stroke"], 1),
            text(f"column_{i + 1}_heading", x + 32, t + 40, 504, 44, h, font(s, "heading", 28, s["text"]), valign="middle"),
            rect(x + 32, t + 96, 56, 4, s["primary"]),
            text(f"column_{i + 1}_body", x + 32, t + 124, 504, 320, b, font(s, "body", 21, s["muted"], line_height=1.4)),
        ]))
    return layout("two_columns", "Comparison of two ideas side by side, each with a heading and body text.", comps)


def image_text_layout(s):
    t = top(s)
    comps = [background(s)]
    comps.append(component("visual", "Large picture on the left half.", [
        image("picture", 0, 0, 600, H, "Team collaborating around a table in a bright office", s, radius=0)]))
    comps.append(component("story", "Title and body text beside the picture.", [
        text("title", 664, 120, 552, 130, "People make the product", font(s, "heading", 42, line_height=1.15), valign="bottom"),
        rect(664, 272, 64, 4, s["primary"]),
        text("body", 664, 300, 552, 300, "Every feature starts with a conversation. We spend a day each month with customers and bring back what we see to the whole team.",
             font(s, "body", 21, s["muted"], line_height=1.45)),
    ]))
    return layout("image_with_text", "Picture on one side with a title and a paragraph on the other.", comps)


def metrics_layout(s):
    t = top(s)
    comps = [background(s), header(s, "The year in numbers")]
    # The card is as tall as a number and a two-line label need, so that it is not half empty.
    group = {"type": "group", "name": "metric", "size": {"width": 252, "height": 200}, "children": [
        card(0, 0, 252, 200, s),
        text("metric_value", 20, 16, 212, 90, "98%", font(s, "heading", 52, s["primary"]),
             align="center", valign="middle", max_length=6, min_length=1),
        text("metric_label", 20, 110, 212, 78, "of customers renew their plan", font(s, "body", 19, s["muted"], line_height=1.35),
             align="center", valign="middle", max_length=48),
    ]}
    # The band reaches down to the content's bottom: cards of a shorter row widen and grow
    # into it when the slide is drawn (runners/export/src/render/content_sizing.js).
    flex = {"type": "flex", "position": {"x": 64, "y": t + 24}, "size": {"width": 1152, "height": H - 64 - t - 24}, "direction": "row",
            "gap": 48 * 2 / 3, "justify_content": "center", "align_items": "flex-start", "name": "metrics",
            "children": [json.loads(json.dumps(group)) for _ in range(4)], "min_children": 2, "max_children": 4}
    flex["gap"] = 48
    for child in flex["children"]:
        pass
    comps.append(component("metrics", "Row of large numbers, each with a short label.", [flex]))
    return layout("metrics", "Two to four large numbers or KPIs, each with a short label.", comps)


ICONS = ["lightning", "shield-check", "users-three", "chart-line-up", "globe", "rocket-launch"]


def icon_grid_layout(s):
    t = top(s)
    comps = [background(s), header(s, "Why teams choose us")]
    # Cards as tall as two rows of the grid leave (the content sizing stretches them to their
    # row): a short sentence then sets in the body's size of the slides around it, rather than
    # small in a corner of a card.
    grid_h = H - 64 - t - 8
    gap, row_gap = 32, 20
    cw = (W - 128 - 2 * gap) // 3
    ch = (grid_h - row_gap) // 2
    group = {"type": "group", "name": "feature", "size": {"width": cw, "height": ch}, "children": [
        card(0, 0, cw, ch, s),
        {"type": "container", "position": {"x": 24, "y": 24}, "size": {"width": 48, "height": 48},
         "fill": {"color": s["accent_soft"]}, "border_radius": {"tl": 24, "tr": 24, "bl": 24, "br": 24} if s["radius"] else None},
        icon("feature_icon", 36, 36, 24, "lightning", s["on_accent_soft"], s),
        # Two lines of the longest title fit beside the icon; a shorter one grows on one.
        text("feature_title", 84, 22, cw - 108, 54, "Fast to start", font(s, "heading", 21, s["text"], line_height=1.2),
             valign="middle", max_length=24),
        text("feature_body", 24, 82, cw - 48, ch - 82 - 10, "Set up in an afternoon with guided steps and sensible defaults.",
             font(s, "body", 19, s["muted"], line_height=1.4), max_length=90),
    ]}
    if group["children"][1]["border_radius"] is None:
        del group["children"][1]["border_radius"]
    children = []
    for i in range(6):
        g = json.loads(json.dumps(group))
        g["children"][2]["data"] = g["children"][2]["data"].replace("lightning", ICONS[i])
        g["children"][2]["prompt"] = ICONS[i].replace("-", " ")
        children.append(g)
    grid = {"type": "grid", "position": {"x": 64, "y": t + 8}, "size": {"width": 1152, "height": grid_h}, "columns": 3,
            "gap": gap, "row_gap": row_gap, "column_gap": gap, "align_items": "flex-start", "name": "features",
            "children": children, "min_children": 3, "max_children": 6}
    comps.append(component("features", "Grid of features, each with an icon, a title and a line of text.", [grid]))
    return layout("icon_grid", "Three to six features or benefits in a grid, each with an icon, a short title and a sentence.", comps)


def chart_layout(s):
    t = top(s)
    comps = [background(s), header(s, "Revenue grows in every region")]
    chart = {"type": "chart", "position": {"x": 64, "y": t + 8}, "size": {"width": 736, "height": 520}, "chart_type": "bar",
             "categories": ["Q1", "Q2", "Q3", "Q4"],
             "series": [{"name": "North", "values": [42, 48, 55, 61]}, {"name": "South", "values": [30, 34, 39, 47]}],
             "colors": s["graph"], "text_color": s["muted"], "legend_color": s["muted"], "axis_color": s["stroke"],
             "grid_color": s["stroke"], "legend": True, "legend_position": "bottom", "x_axis": True, "y_axis": True,
             "y_axis_grid": True, "decorative": False, "name": "chart"}
    comps.append(component("chart", "Chart of the slide's data.", [chart]))
    # A column beside the chart, marked by a rule: a card as tall as the chart would stay mostly
    # empty beside a short commentary.
    comps.append(component("commentary", "What the chart shows.", [
        line(832, t + 8, 832, t + 528, s["primary"], 3),
        text("insight_heading", 864, t + 40, 320, 80, "Steady growth", font(s, "heading", 26, s["text"], line_height=1.2)),
        text("insight_body", 864, t + 136, 320, 360, "All regions grew each quarter. The north leads, while the south grew fastest in the last quarter after the partner launch.",
             font(s, "body", 19, s["muted"], line_height=1.45)),
    ]))
    return layout("chart_with_commentary", "Chart with a short commentary that explains the data.", comps)


def table_layout(s):
    t = top(s)
    comps = [background(s), header(s, "Plans at a glance")]
    hf = font(s, "body", 16, s["on_primary"], bold=True, line_height=1.25)
    bf = font(s, "body", 15, s["text"], line_height=1.25)
    head = ["Plan", "Seats", "Support", "Price"]
    body = [["Starter", "Up to 5", "Email", "$12"], ["Team", "Up to 50", "Chat and email", "$29"],
            ["Business", "Unlimited", "Dedicated manager", "$59"]]

    def cell(txt, f, fill):
        return {"color": {"color": fill}, "font": f, "runs": [{"text": txt, "font": f}],
                "borders": {"bottom": {"color": s["stroke"], "width": 1}}}

    table = {"type": "table", "position": {"x": 64, "y": t + 16}, "size": {"width": 1152, "height": 440},
             "columns": [cell(h, hf, s["primary"]) for h in head],
             "rows": [[cell(c, bf, s["background"] if r % 2 == 0 else s["card"]) for c in row] for r, row in enumerate(body)],
             "decorative": False, "name": "table", "max_columns": 5, "min_columns": 2, "max_rows": 7, "min_rows": 1}
    comps.append(component("table", "Table of the slide's data.", [table]))
    return layout("table", "Table that compares items across a few columns.", comps)


def process_layout(s):
    t = top(s)
    comps = [background(s), header(s, "From idea to launch")]
    # The steps fill the band down to the content's bottom (render/infographics/sequences.js).
    ig = {"type": "infographic", "position": {"x": 64, "y": t + 16}, "size": {"width": 1152, "height": H - 64 - t - 16},
          "data": {"type": "timeline", "items": [
              {"heading": "Discover", "description": "Interview customers and size the need."},
              {"heading": "Design", "description": "Prototype and test with real users."},
              {"heading": "Build", "description": "Ship in small, safe steps."},
              {"heading": "Launch", "description": "Release, measure and learn."}]},
          "colors": s["graph"][:4], "text_color": s["text"], "decorative": False, "name": "process"}
    comps.append(component("process", "Timeline of steps or phases.", [ig]))
    return layout("timeline", "Process or timeline of three to six steps, each with a heading and a short description.", comps)


def quote_layout(s):
    comps = [background(s)]
    mark_color = s["primary"]
    comps.append(component("quote", "A quotation and who said it.", [
        text("quote_mark", 96, 28, 160, 172, "\u201c", font(s, "heading", 120, mark_color, line_height=1.0), decorative=True),
        text("quote", 128, 200, 1024, 320, "The best way to predict the future is to build it together with the people who will use it.",
             font(s, "heading", 40, s["text"], italic=s["ornament"] == "rule", line_height=1.3), valign="middle",
             max_length=capacity(960, 250, 40, 1.3, bold=s["heading_bold"])),
        rect(128, 532, 64, 4, s["primary"]),
        attribution("author", 128, 552, 1024, 44, font(s, "body", 22, s["muted"], bold=True), valign="middle"),
    ]))
    return layout("quote", "A single memorable quotation with its author.", comps)


def team_layout(s):
    t = top(s)
    comps = [background(s), header(s, "The team behind the work")]
    cw, ch = 260, 460
    group = {"type": "group", "name": "member", "size": {"width": cw, "height": ch}, "children": [
        card(0, 0, cw, ch, s),
        image("member_photo", 20, 20, cw - 40, 224, "Portrait of a smiling professional", s),
        attribution("member_name", 20, 260, cw - 40, 44, font(s, "heading", 21, s["text"]), valign="middle"),
        attribution("member_role", 20, 306, cw - 40, 32, font(s, "body", 16, s["primary"], bold=True), valign="middle"),
        attribution("member_bio", 20, 344, cw - 40, 100, font(s, "body", 16, s["muted"], line_height=1.35)),
    ]}
    # The row reaches down to the content's bottom: the cards grow into it, and their texts with
    # them (runners/export/src/render/content_sizing.js).
    flex = {"type": "flex", "position": {"x": 64, "y": t + 8}, "size": {"width": 1152, "height": H - 64 - t - 8}, "direction": "row",
            "gap": 37, "justify_content": "center", "align_items": "flex-start", "name": "members",
            "children": [json.loads(json.dumps(group)) for _ in range(4)], "min_children": 2, "max_children": 4}
    comps.append(component("team", "Cards of people, each with a photo, name, role and a short line.", [flex]))
    return layout("team", "Two to four people or cards, each with a picture, a name, a role and a short line.", comps)


def closing_layout(s):
    comps = [background(s, dark_title=True)]
    on = s.get("on_section", s["on_primary"])
    comps.append(component("closing", "Closing message and contact line.", [
        text("heading", 96, 128, 1088, 232, "Thank you", font(s, "heading", 72, on, line_height=1.1), align="center", valign="bottom",
             max_length=26),
        text("message", 96, 380, 1088, 140, "Questions, ideas and feedback are all welcome", font(s, "body", 24, on), align="center",
             max_length=capacity(960, 80, 24)),
        attribution("contact", 96, 540, 1088, 44, font(s, "body", 20, on, bold=True), align="center", valign="middle"),
    ]))
    return layout("closing", "Closing slide with a thank-you message and contact details.", comps)


LAYOUTS = [title_layout, section_layout, agenda_layout, bullets_layout, two_columns_layout, image_text_layout,
           metrics_layout, icon_grid_layout, chart_layout, table_layout, process_layout, quote_layout, team_layout,
           closing_layout]


def font_url(family):
    """The packaged catalogue's URL of a family's regular file (install_data/ makes the files)."""
    fid = family.lower().replace(" ", "-")
    return f"/vendor/fonts/{fid}/{fid}-latin-400-normal.woff2"


def theme(s):
    graph = s["graph"] + [s["muted"], s["stroke"], s["accent_soft"], s["text"]]
    colors = {"primary": s["primary"], "background": s["background"], "card": s["card"], "stroke": s["stroke"],
              "background_text": s["text"], "primary_text": s["on_primary"]}
    colors.update({f"graph_{i}": graph[i] for i in range(10)})
    return {"colors": colors, "fonts": {"textFont": {"name": s["body_font"], "url": font_url(s["body_font"])}}}


def write(name, s):
    folder = os.path.join(ROOT, name)
    os.makedirs(folder, exist_ok=True)
    data = {
        "id": name,
        "name": s["name"],
        "description": s["description"],
        "icon_type": s["icon_weight"],
        "icon_weight": s["icon_weight"],
        "fonts": {f: font_url(f) for f in sorted({s["heading_font"], s["body_font"]})},
        "thumbnail": f"static/thumbnail.png",
        "theme": theme(s),
        "layouts": [make(s) for make in LAYOUTS],
    }
    with open(os.path.join(folder, "template.json"), "w", encoding="utf-8") as f:
        json.dump(data, f, indent=1, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    for name, style in STYLES.items():
        write(name, style)
