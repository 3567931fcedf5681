#!/usr/bin/env python3
"""The gallery page in a real browser (headless Chromium driven by chromedriver):

    gallery_browser_test.py QUILLMAR_CLI QUILLMAR_SAMPLE_DISC

On the sample disc and on a catalogue of hostile names: the page loads without a console error and
requests nothing outside its folder; it shows every entry of the catalogue; the search leaves only the
entries whose name or reference holds the text; Enter on a thumbnail opens the overlay at 1x, whose
screenshot has the pixels of the picture; Right and Left step, Escape closes, the address opens an
entry; hostile names show as text and run nothing; a phone's width needs no sideways scrolling. On a page
far longer than the screen, thumbnails load as their section comes near it.
Exits 77 (skipped) where Chromium, chromedriver or Selenium is missing.
"""
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unicodedata

SKIP = 77


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.common.exceptions import NoAlertPresentException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    skip("Selenium for Python is not installed (package python3-selenium)")
try:
    from PIL import Image
except ImportError:
    skip("PIL is not installed (package python3-pil)")

CHROMIUM = shutil.which("chromium")
DRIVER = shutil.which("chromedriver")
if not CHROMIUM:
    skip("Chromium is not installed (package chromium)")
if not DRIVER:
    skip("chromedriver is not installed (package chromium-driver)")

CLI, SAMPLE_DISC = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
HOSTILE_NAMES = [
    "<img src=x onerror=alert(1)>",
    "</script><script>alert(2)</script>",
    "\"quoted\" & 'single' &amp; &lt;b&gt;",
    "100% #hash ?query=1",
    "<b>bold</b> javascript:alert(3)",
]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


def run(args, cwd):
    result = subprocess.run(args, cwd=cwd, capture_output=True)
    if result.returncode != 0:
        raise RuntimeError("%s failed: %s" % (args, result.stderr.decode(errors="replace")))
    return result


def browser(user_data):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + user_data, "--window-size=1280,1000",
                     "--force-device-scale-factor=1", "--hide-scrollbars"]:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    return webdriver.Chrome(service=Service(DRIVER), options=options)


def fold(text):
    return unicodedata.normalize("NFKC", text).lower()


def catalogue_entries(folder, catalog):
    """The entries as `list --json` gives them: (id, name, ref)."""
    out = run([CLI, "list", "--catalog", catalog, "--json"], folder).stdout.decode()
    rows = [json.loads(line) for line in out.splitlines() if line]
    entries = [row for row in rows if "entry" in row]
    sections = max(row["section"] for row in rows)
    most = max(sum(1 for e in entries if e["section"] == s) for s in range(1, sections + 1))
    width_s, width_e = max(2, len(str(sections))), max(3, len(str(most)))
    return [("%0*d-%0*d" % (width_s, e["section"], width_e, e["entry"]), e["name"], e["ref"]) for e in entries]


def console_errors(driver):
    return [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


def requests_outside(driver, folder_url):
    """The addresses that the page requested outside its folder, and how many it requested inside."""
    outside = []
    inside = 0
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        # The browser's own pages (its new tab page) load their parts too; only the gallery's count.
        if message.get("method") == "Network.requestWillBeSent" and \
                message["params"].get("documentURL", "").startswith("file:"):
            url = message["params"]["request"]["url"]
            if url.startswith(folder_url):
                inside += 1
            else:
                outside.append(url)
    return outside, inside


def shown_ids(driver):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('li.entry')).filter(e => !e.hidden && "
        "!e.closest('section').hidden).map(e => e.id)")


def wait_for_picture(driver):
    WebDriverWait(driver, 10).until(lambda d: d.execute_script(
        "const p = document.getElementById('picture'); return !document.getElementById('overlay').hidden && "
        "p.complete && p.naturalWidth > 0"))


def overlay_state(driver):
    return driver.execute_script(
        "return {open: !document.getElementById('overlay').hidden, hash: location.hash, "
        "name: document.getElementById('overlay-name').textContent, "
        "zoom: (document.querySelector('button[aria-pressed=true]') || {}).textContent}")


def check_gallery(label, folder, catalog, out, queries):
    entries = catalogue_entries(folder, catalog)
    run([CLI, "gallery", "--archive", "disc", "--catalog", catalog, "--out", out], folder)
    page = os.path.join(folder, out, "index.html")
    folder_url = "file://" + os.path.join(folder, out) + "/"
    driver = browser(tempfile.mkdtemp(dir=folder))
    try:
        driver.get("file://" + page)
        WebDriverWait(driver, 10).until(lambda d: d.execute_script("return document.readyState") == "complete")
        check(console_errors(driver) == [], "%s: the page logs no error: %s" % (label, console_errors(driver)))
        outside, inside = requests_outside(driver, folder_url)
        check(inside >= 3, "%s: the requests of the page are seen (%d)" % (label, inside))
        check(outside == [], "%s: the page requests nothing outside its folder: %s" % (label, outside))
        check(shown_ids(driver) == [e[0] for e in entries],
              "%s: the page shows the catalogue's %d entries" % (label, len(entries)))
        texts = driver.execute_script(
            "return Array.from(document.querySelectorAll('li.entry')).map(e => "
            "[e.querySelector('.name').textContent, e.querySelector('.ref').textContent])")
        check(texts == [[e[1], e[2]] for e in entries], "%s: every name and reference shows as its text" % label)

        search = driver.find_element(By.ID, "search")
        for query in queries:
            search.clear()
            search.send_keys(query)
            wanted = [e[0] for e in entries if fold(query) in fold(e[1]) or fold(query) in fold(e[2])]
            check(shown_ids(driver) == wanted, "%s: typing %r leaves %s, not %s" % (label, query, wanted,
                                                                                  shown_ids(driver)))
        search.send_keys(Keys.CONTROL, "a")
        search.send_keys(Keys.BACKSPACE)
        check(len(shown_ids(driver)) == len(entries), "%s: an empty search shows every entry again" % label)

        first = driver.find_element(By.CSS_SELECTOR, "li.entry a.thumb")
        first_id = first.find_element(By.XPATH, "..").get_attribute("id")
        first.send_keys(Keys.ENTER)
        wait_for_picture(driver)
        state = overlay_state(driver)
        check(state["open"] and state["hash"] == "#" + first_id and state["zoom"] == "1x",
              "%s: Enter on the first thumbnail opens it at 1x: %s" % (label, state))
        shot = Image.open(io.BytesIO(driver.find_element(By.ID, "picture").screenshot_as_png)).convert("RGB")
        file_name = driver.execute_script("return decodeURIComponent(document.getElementById('picture')"
                                          ".getAttribute('src'))")
        expected = Image.open(os.path.join(folder, out, file_name)).convert("RGB")
        check(shot.size == expected.size and shot.tobytes() == expected.tobytes(),
              "%s: the overlay at 1x shows the picture's pixels (%s against %s)" % (label, shot.size, expected.size))

        with_pictures = driver.execute_script(
            "return Array.from(document.querySelectorAll('li.entry')).filter(e => e.querySelector('a.thumb'))"
            ".map(e => e.id)")
        driver.switch_to.active_element.send_keys(Keys.ARROW_RIGHT)
        wait_for_picture(driver)
        state = overlay_state(driver)
        second = [e for e in entries if e[0] == with_pictures[1]][0]
        check(state["hash"] == "#" + second[0] and state["name"] == second[1],
              "%s: Right opens the next entry: %s" % (label, state))
        driver.switch_to.active_element.send_keys("2")
        width = driver.execute_script("return document.getElementById('picture').getBoundingClientRect().width")
        check(width == 2 * driver.execute_script("return document.getElementById('picture').naturalWidth"),
              "%s: 2 shows the picture at twice its size" % label)
        driver.switch_to.active_element.send_keys(Keys.ARROW_LEFT)
        wait_for_picture(driver)
        check(overlay_state(driver)["hash"] == "#" + first_id, "%s: Left goes back" % label)
        driver.switch_to.active_element.send_keys(Keys.ESCAPE)
        state = overlay_state(driver)
        check(not state["open"] and state["hash"] == "", "%s: Escape closes the overlay: %s" % (label, state))
        check(driver.execute_script("return document.activeElement.closest('li.entry').id") == first_id,
              "%s: closing gives the focus back to the thumbnail" % label)

        last = with_pictures[-1]
        driver.get("file://" + page + "#" + last)
        wait_for_picture(driver)
        state = overlay_state(driver)
        check(state["open"] and state["hash"] == "#" + last, "%s: the address #%s opens it: %s" % (label, last, state))

        try:
            alert = driver.switch_to.alert
            check(False, "%s: no script of a name runs, but an alert says %r" % (label, alert.text))
        except NoAlertPresentException:
            pass
        planted = driver.execute_script("return document.querySelectorAll('img[src=x], b, main script').length "
                                        "+ document.scripts.length - 1")
        check(planted == 0, "%s: no name became an element (%d found)" % (label, planted))
        check(console_errors(driver) == [], "%s: no error later: %s" % (label, console_errors(driver)))

        driver.set_window_size(360, 740)
        driver.get("file://" + page)
        sideways = driver.execute_script("return document.documentElement.scrollWidth - "
                                         "document.documentElement.clientWidth")
        check(sideways <= 0, "%s: a phone's width needs no sideways scrolling (%d px over)" % (label, sideways))
    finally:
        driver.quit()
    return entries


def thumbnails_loaded(driver, section):
    """How many thumbnails of the section have their picture, and how many it has."""
    return driver.execute_script(
        "const images = Array.from(document.getElementById(arguments[0]).querySelectorAll('img'));"
        "return [images.filter(i => i.getAttribute('src') && i.complete && i.naturalWidth > 0).length, "
        "images.length]", section)


def check_long_page(folder, refs):
    """A page far longer than the screen: the thumbnails near it load, and those further down load as a
    scroll or a search brings their section near the screen, never before."""
    lines = []
    for s in range(1, 41):
        lines.append("[Section %d]" % s)
        lines.extend("%s Picture %d-%d" % (refs[(s + e) % len(refs)], s, e) for e in range(1, 11))
    catalog = os.path.join(folder, "long.dat")
    with open(catalog, "wb") as out:
        out.write("\r\n".join(lines).encode("cp932") + b"\r\n")
    run([CLI, "gallery", "--archive", "disc", "--catalog", catalog, "--out", "long"], folder)
    driver = browser(tempfile.mkdtemp(dir=folder))
    try:
        driver.get("file://" + os.path.join(folder, "long", "index.html"))
        WebDriverWait(driver, 10).until(lambda d: thumbnails_loaded(d, "section-1") == [10, 10])
        check(thumbnails_loaded(driver, "section-40") == [0, 10],
              "long page: the last section's thumbnails wait until it comes near the screen")
        driver.execute_script("document.getElementById('section-40').scrollIntoView()")
        WebDriverWait(driver, 10).until(lambda d: thumbnails_loaded(d, "section-40") == [10, 10])
        driver.execute_script("window.scrollTo(0, 0)")
        check(thumbnails_loaded(driver, "section-30")[0] == 0, "long page: a section passed over keeps waiting")
        driver.find_element(By.ID, "search").send_keys("picture 30-")
        WebDriverWait(driver, 10).until(lambda d: thumbnails_loaded(d, "section-30") == [10, 10])
        check(console_errors(driver) == [], "long page: the page logs no error: %s" % console_errors(driver))
    except Exception as error:  # a wait that timed out
        check(False, "long page: %s: %s" % (type(error).__name__, error))
    finally:
        driver.quit()


def main():
    with tempfile.TemporaryDirectory() as folder:
        run([SAMPLE_DISC, "disc"], folder)
        sample = os.path.join(folder, "disc", "Quillmar.dat")
        entries = check_gallery("sample disc", folder, sample, "sample", ["小さな", "ﾀｲﾙ", "6144", "no such"])
        # The same pictures under hostile names, with two pictures without pixels among them.
        refs = [e[2] for e in entries]
        lines = ["[<script>alert('caption')</script>]"]
        for i, name in enumerate(HOSTILE_NAMES):
            lines.append(refs[i] + " " + name)
        lines.append("[Second & <i>last</i>]")
        for i, name in enumerate(HOSTILE_NAMES):
            lines.append(refs[(i + 5) % len(refs)] + " " + name + " again")
        hostile = os.path.join(folder, "hostile.dat")
        with open(hostile, "wb") as out:
            out.write("\r\n".join(lines).encode("cp932") + b"\r\n")
        check_gallery("hostile names", folder, hostile, "hostile", ["<img", "&amp;", "%", "again"])
        check_long_page(folder, refs)
    if failures:
        print("%d passed, %d failed" % (0, len(failures)))
        return 1
    print("1 passed, 0 failed")
    return 0


sys.exit(main())
