#!/usr/bin/env python3
"""The gallery page of 10,000 entries in headless Chromium:

    gallery_page_bench.py QUILLMAR_CLI QUILLMAR_SAMPLE_DISC [ROUNDS]

Writes the sample disc and a catalogue of 10,000 entries that name its pictures in turn (100 sections),
makes their gallery, and opens it ROUNDS times (default 5) in a fresh browser each time: the first paint
and the first contentful paint after the start of the navigation, then a search typed one key at a time,
each keystroke timed from its keydown to the first frame after the page filtered (the entries left
shown were laid out and painted). Prints the medians; targets: first paint within 1 s, a keystroke within
50 ms.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

ENTRIES = 10000
SECTIONS = 100
QUERY = "picture 12"

TIMER = """
const search = document.getElementById('search');
window.keyTimes = [];
search.addEventListener('keydown', () => {
  const start = performance.now();
  // Added after the page's own listener, so it runs once the page has filtered.
  search.addEventListener('input', () => requestAnimationFrame(() => setTimeout(
      () => window.keyTimes.push(performance.now() - start), 0)), {once: true});
}, true);
"""


def browser(user_data):
    options = webdriver.ChromeOptions()
    for argument in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + user_data, "--window-size=1280,1000"]:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)


def main():
    cli, sample_disc = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sample_disc, "disc"], cwd=folder, check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(folder, "disc", "Quillmar.dat"), "rb") as sample:
            refs = [line.split(b" ", 1)[0] for line in sample.read().split(b"\r\n")
                    if line and line[:1].isdigit()]
        lines = []
        for i in range(ENTRIES):
            if i % (ENTRIES // SECTIONS) == 0:
                lines.append(b"[Section %d]" % (i // (ENTRIES // SECTIONS) + 1))
            lines.append(refs[i % len(refs)] + b" Picture %d" % i)
        catalog = os.path.join(folder, "many.dat")
        with open(catalog, "wb") as out:
            out.write(b"\r\n".join(lines) + b"\r\n")
        subprocess.run([cli, "gallery", "--archive", "disc", "--catalog", catalog, "--out", "gallery"],
                       cwd=folder, check=True, stderr=subprocess.DEVNULL)
        page = "file://" + os.path.join(folder, "gallery", "index.html")
        size = os.path.getsize(os.path.join(folder, "gallery", "index.html"))
        first_paint, contentful, keys, per_round = [], [], [], []
        for _ in range(rounds):
            driver = browser(tempfile.mkdtemp(dir=folder))
            try:
                driver.get(page)
                WebDriverWait(driver, 30).until(
                    lambda d: d.execute_script("return performance.getEntriesByType('paint').length") >= 2)
                paints = dict(driver.execute_script(
                    "return performance.getEntriesByType('paint').map(p => [p.name, p.startTime])"))
                first_paint.append(paints["first-paint"])
                contentful.append(paints["first-contentful-paint"])
                driver.execute_script(TIMER)
                search = driver.find_element(By.ID, "search")
                for typed, key in enumerate(QUERY, 1):
                    search.send_keys(key)
                    WebDriverWait(driver, 10).until(
                        lambda d: d.execute_script("return window.keyTimes.length") >= typed)
                times = driver.execute_script("return window.keyTimes")
                shown = driver.execute_script("return document.getElementById('count').textContent")
                keys.extend(times)
                per_round.append(max(times))
            finally:
                driver.quit()
        print("%d entries, index.html %d bytes, %d rounds; search typed: %r, leaving %s" %
              (ENTRIES, size, rounds, QUERY, shown))
        print("first paint:            median %6.1f ms  max %6.1f ms  (target <= 1000 ms)" %
              (statistics.median(first_paint), max(first_paint)))
        print("first contentful paint: median %6.1f ms  max %6.1f ms" %
              (statistics.median(contentful), max(contentful)))
        print("search keystroke:       median %6.1f ms  max %6.1f ms  (target <= 50 ms; %d keystrokes)" %
              (statistics.median(keys), max(keys), len(keys)))


if __name__ == "__main__":
    main()
