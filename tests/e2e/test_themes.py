"""Custom theme routes and the palette route over HTTP."""
import concurrent.futures
import uuid

import pytest

from auth_support import COOKIE, db, insert_user, login, setup_admin, user_id_of

THEMES = "/api/v1/ppt/themes"
GENERATE = "/api/v1/ppt/theme/generate"
THEME_KEYS = ["id", "name", "description", "user", "logo", "logo_url", "company_name", "data"]


def store_rows(server):
    with db(server) as c:
        # The themes' rows: the table also holds the signing key's fingerprint.
        return c.execute("SELECT key, value FROM keyvaluesqlmodel WHERE key LIKE 'presentation_custom_themes%'").fetchall()


@pytest.fixture(scope="module")
def stateless_server(make_module_server):
    """For the tests that store no theme (refusals, the palette, the documentation): one server.
    Those that look at the whole store start their own."""
    return make_module_server(env={"DISABLE_AUTH": "true"})


def create(server, body, **kw):
    return server.post(THEMES + "/create", json={"name": "Theme", "description": "d", **body}, **kw)


def test_theme_lifecycle(server):
    assert server.get(THEMES + "/default").json() == []
    assert server.get(THEMES + "/all").json() == []
    assert store_rows(server) == [], "reading creates no row"

    data = {"colors": {"primary": "#112233"}, "fonts": {"textFont": {"name": "Inter", "url": ""}}}
    r = create(server, {"name": "Brand", "company_name": "ACME", "data": data})
    assert r.status_code == 200, r.text
    first = r.json()
    assert list(first) == THEME_KEYS
    assert uuid.UUID(first["id"]).version == 4
    assert first | {"id": None} == {"id": None, "name": "Brand", "description": "d", "user": "local", "logo": None,
                                    "logo_url": None, "company_name": "ACME", "data": data}
    second = create(server, {"name": "Plain"}).json()
    assert second["data"] == {}
    assert [t["name"] for t in server.get(THEMES + "/all").json()] == ["Brand", "Plain"]
    assert [key for key, _ in store_rows(server)] == ["presentation_custom_themes"]

    patch = lambda body, theme_id=first["id"]: server.request("PATCH", f"{THEMES}/update/{theme_id}", json=body)
    assert patch({"company_name": None}).json()["company_name"] == "ACME"
    assert patch({"company_name": ""}).json()["company_name"] == ""
    assert patch({"logo_url": "/app_data/images/x.png"}).json()["logo_url"] == "/app_data/images/x.png"
    cleared = patch({"logo": ""}).json()
    assert (cleared["logo"], cleared["logo_url"]) == ("", None)
    assert patch({"name": "Renamed", "data": {"k": 1}}).json()["data"] == {"k": 1}
    missing = patch({"name": "x"}, theme_id="no-such-theme")
    assert (missing.status_code, missing.json()) == (404, {"detail": "Theme not found"})

    for theme_id in ("no-such-theme", second["id"]):
        r = server.request("DELETE", f"{THEMES}/delete/{theme_id}")
        assert (r.status_code, r.content) == (204, b"")
    assert [t["name"] for t in server.get(THEMES + "/all").json()] == ["Renamed"]


@pytest.mark.parametrize("body,loc", [
    ({"name": "n"}, ["body", "description"]),
    ({"name": "n", "description": "d", "data": []}, ["body", "data"]),
    ({"name": "n", "description": "d", "logo": 5}, ["body", "logo"]),
])
def test_create_bodies_are_validated(stateless_server, body, loc):
    r = stateless_server.post(THEMES + "/create", json=body)
    assert r.status_code == 422, r.text
    assert [e["loc"] for e in r.json()["detail"]] == [loc]


def test_logo_checks(server):
    r = create(server, {"logo": "not-a-uuid"})
    assert (r.status_code, r.json()) == (400, {"detail": "Invalid logo id"})
    r = create(server, {"logo": str(uuid.uuid4())})
    assert (r.status_code, r.json()) == (404, {"detail": "Logo not found"})
    r = create(server, {"logo": "not-a-uuid", "logo_url": "/app_data/images/x.png"})
    assert r.status_code == 200, r.text
    assert (r.json()["logo"], r.json()["logo_url"]) == ("not-a-uuid", "/app_data/images/x.png")
    assert len(server.get(THEMES + "/all").json()) == 1, "refused themes are not stored"


def insert_image(server, owner_id, path):
    image_id = uuid.uuid4()
    with db(server) as c:
        c.execute("INSERT INTO imageasset (id, owner_id, created_at, is_uploaded, path, extras) "
                  "VALUES (?, ?, '2024-01-01 00:00:00.000000', 1, ?, NULL)",
                  (image_id.hex, uuid.UUID(owner_id).hex, path))
    return str(image_id)


def test_each_user_has_an_own_store_and_own_logos(make_server):
    s = make_server()
    setup_admin(s)
    admin_id = user_id_of(s, "admin")
    insert_user(s, "bob", "password123")
    admin = {COOKIE: login(s)[0]}
    bob = {COOKIE: login(s, "bob", "password123")[0]}
    assert s.get(THEMES + "/all").status_code == 401

    image = insert_image(s, admin_id, f"/app_data/images/users/{admin_id}/logo.png")
    r = create(s, {"logo": image.upper()}, cookies=admin)
    assert r.status_code == 200, r.text
    assert r.json()["logo_url"] == f"/app_data/images/users/{admin_id}/logo.png"
    r = create(s, {"logo": image}, cookies=bob)
    assert (r.status_code, r.json()) == (404, {"detail": "Logo not found"})

    assert len(s.get(THEMES + "/all", cookies=admin).json()) == 1
    assert s.get(THEMES + "/all", cookies=bob).json() == []
    theme_id = s.get(THEMES + "/all", cookies=admin).json()[0]["id"]
    r = s.request("PATCH", f"{THEMES}/update/{theme_id}", json={"name": "mine"}, cookies=bob)
    assert r.status_code == 404
    assert s.request("DELETE", f"{THEMES}/delete/{theme_id}", cookies=bob).status_code == 204
    assert len(s.get(THEMES + "/all", cookies=admin).json()) == 1, "another user's delete changes nothing"
    assert sorted(key for key, _ in store_rows(s)) == [f"presentation_custom_themes:{admin_id}"]


def test_concurrent_creates_all_survive(server):
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        answers = list(pool.map(lambda i: create(server, {"name": f"t{i}"}).status_code, range(24)))
    assert answers == [200] * 24
    names = sorted(t["name"] for t in server.get(THEMES + "/all").json())
    assert names == sorted(f"t{i}" for i in range(24))
    assert len(store_rows(server)) == 1


# ----- palette ------------------------------------------------------------------------------

LIGHTNESS = {"50": 0.97, "100": 0.93, "200": 0.86, "300": 0.78, "400": 0.7,
             "500": 0.62, "600": 0.54, "700": 0.46, "800": 0.38, "900": 0.3}
DARK_TO_LIGHT = ["900", "800", "700", "600", "500", "400", "300", "200", "100", "50"]


def grey(lightness):
    """The sRGB hex of the OKLCH grey of this lightness (for greys, luminance is L cubed)."""
    y = lightness ** 3
    v = 12.92 * y if y <= 0.0031308 else 1.055 * y ** (1 / 2.4) - 0.055
    return "#" + ("%02x" % round(min(1.0, max(0.0, v)) * 255)) * 3


def luminance(hex_colour):
    def lin(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b)


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)))
    return (lb + 0.05) / (la + 0.05)


@pytest.mark.parametrize("background,card,stroke,graph_order", [
    ("#FFFFFF", "100", "200", DARK_TO_LIGHT),
    ("#000000", "800", "700", DARK_TO_LIGHT[::-1]),
])
def test_given_colours_are_kept_and_steps_follow_from_them(stateless_server, background, card, stroke, graph_order):
    body = {"primary": "#808080", "background": background, "accent_1": "#ff0000", "accent_2": "#00ff00",
            "text_1": "#0A0A0A", "text_2": "#0b0b0b"}
    r = stateless_server.post(GENERATE, json=body)
    assert r.status_code == 200, r.text
    theme = r.json()
    assert list(theme) == ["primary", "background", "card", "stroke", "background_text", "primary_text"] + \
        [f"graph_{i}" for i in range(10)]
    assert (theme["primary"], theme["background"]) == ("#808080", background.lower())
    assert (theme["background_text"], theme["primary_text"]) == ("#0a0a0a", "#0b0b0b"), "no contrast check"
    assert (theme["card"], theme["stroke"]) == (grey(LIGHTNESS[card]), grey(LIGHTNESS[stroke]))
    assert [theme[f"graph_{i}"] for i in range(10)] == [grey(LIGHTNESS[k]) for k in graph_order]


def test_generated_colours_keep_their_contrast(stateless_server):
    for _ in range(10):
        theme = stateless_server.post(GENERATE, json={"primary": "#000000"}).json()
        assert theme["primary"] == "#000000"
        assert contrast(theme["background"], "#000000") >= 5.9 or theme["background"] == "#ffffff"
        assert contrast(theme["background_text"], theme["background"]) >= 5.9 or \
            theme["background_text"] in ("#ffffff", "#000000")
        assert luminance(theme["primary_text"]) > 0.4, "light text on black"
    backgrounds = {stateless_server.post(GENERATE, json={}).json()["background"] for _ in range(5)}
    assert len(backgrounds) > 1, "missing colours are drawn anew each time"


@pytest.mark.parametrize("body", [{"primary": "#FFF"}, {"text_1": "12345G"}])
def test_unconvertible_colours_are_refused(stateless_server, body):
    r = stateless_server.post(GENERATE, json=body)
    assert r.status_code == 422, r.text
    assert r.json()["detail"][0]["loc"] == ["body", next(iter(body))]


def test_routes_are_documented(stateless_server):
    paths = stateless_server.get("/openapi.json").json()["paths"]
    for path in ("/default", "/all", "/create", "/update/{theme_id}", "/delete/{theme_id}"):
        assert THEMES + path in paths
    assert GENERATE in paths
