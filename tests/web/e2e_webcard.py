#!/usr/bin/python3
"""End-to-end tests of the web record card: the real program, a headless Chromium driven by Selenium, and
the register file read back with sqlite3.

    e2e_webcard.py PROGRAM SCREENSHOT_DIR

Each test starts the program on a free port (it prints its address on its first line), on a sample register
of its own in a temporary data root, and stops it with SIGTERM; a program that does not exit with 0 (a leak
under AddressSanitizer included) fails the test. Exit code 77 when a tool is missing (CTest: skipped).
"""

import http.server
import os
import selectors
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import urllib.request

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None

PROGRAM = None
SCREENSHOTS = None
REGISTER = os.path.join("velmodb", "C", "Corbel", "Brindle", "學生基本資料.XDB")
FIELDS = ["IdEdit", "SexEdit", "GradeEdit", "ClassEdit", "NameEdit", "AddressEdit", "RemarkEdit"]
WAIT = 20  # seconds any one step may take on a loaded machine


def chromium_path():
    return shutil.which("chromium") or shutil.which("chromium-browser")


class WebCardServer:
    """The program on a register of its own; `url` once it listens."""

    def __init__(self, *options):
        self.root = tempfile.mkdtemp(prefix="velmo-web-")
        env = dict(os.environ, XDG_DATA_HOME=self.root)
        self.process = subprocess.Popen([PROGRAM, "--port", "0", *options], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env)
        self.url = self._read_address()  # with its key
        self.base = self.url.split("?")[0]
        self.port = urllib.parse.urlsplit(self.url).port
        self.file = os.path.join(self.root, REGISTER)

    def _read_address(self):
        selector = selectors.DefaultSelector()
        selector.register(self.process.stdout, selectors.EVENT_READ)
        deadline = time.monotonic() + 60
        line = b""
        while not line.endswith(b"\n"):
            if not selector.select(timeout=max(0.0, deadline - time.monotonic())):
                raise AssertionError("the program printed no address")
            chunk = os.read(self.process.stdout.fileno(), 1)
            if not chunk:
                raise AssertionError("the program ended: " + self.process.stderr.read().decode())
            line += chunk
        return line.decode().split(" at ")[1].strip()

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        _, err = self.process.communicate(timeout=60)
        shutil.rmtree(self.root, ignore_errors=True)
        return self.process.returncode, err.decode(errors="replace")

    def sql(self, query):
        return subprocess.run(["sqlite3", self.file, query], check=True, capture_output=True,
                              text=True).stdout.strip()


def new_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = chromium_path()
    for argument in ("--headless=new", "--disable-gpu", "--disable-dev-shm-usage", "--window-size=900,760",
                     "--no-first-run", "--user-data-dir=" + profile, "--lang=zh-TW"):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to run as root with its sandbox
    return webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)


class WebCardTest(unittest.TestCase):
    def setUp(self):
        self.server = WebCardServer()
        self.profiles = tempfile.mkdtemp(prefix="velmo-chromium-")
        self.browsers = []

    def tearDown(self):
        for browser in self.browsers:
            browser.quit()
        shutil.rmtree(self.profiles, ignore_errors=True)
        code, err = self.server.stop()
        self.assertEqual(code, 0, err)

    def open_page(self, url=None):
        browser = new_browser(os.path.join(self.profiles, str(len(self.browsers))))
        self.browsers.append(browser)
        browser.get(url or self.server.url)
        return browser

    def file_bytes(self):
        with open(self.server.file, "rb") as f:
            return f.read()

    # --- what a user sees and does ---

    def heading(self, browser):
        return browser.find_element(By.ID, "NameText").text

    def value(self, browser, field):
        return browser.find_element(By.NAME, field).get_attribute("value")

    def enabled_buttons(self, browser):
        return [b.text for b in browser.find_elements(By.CSS_SELECTOR, ".buttons button") if b.is_enabled()]

    def message(self, browser):
        found = browser.find_elements(By.CSS_SELECTOR, ".message")
        return found[0].text if found else ""

    def click(self, browser, caption, accept=None):
        """Clicks the button and waits for the page that answers it."""
        old = browser.find_element(By.TAG_NAME, "html")
        browser.find_element(By.XPATH, "//button[text()='%s']" % caption).click()
        if accept is not None:
            alert = WebDriverWait(browser, WAIT).until(expected_conditions.alert_is_present())
            self.assertEqual(alert.text, "Delete current record??")
            alert.accept() if accept else alert.dismiss()
            if not accept:
                return
        WebDriverWait(browser, WAIT).until(expected_conditions.staleness_of(old))

    def type_into(self, browser, field, text):
        edit = browser.find_element(By.NAME, field)
        edit.clear()
        edit.send_keys(text)

    def screenshot(self, browser, name):
        if SCREENSHOTS:
            os.makedirs(SCREENSHOTS, exist_ok=True)
            browser.save_screenshot(os.path.join(SCREENSHOTS, name))

    # --- the tests ---

    def test_browse_next_insert_post_reaches_the_file(self):
        browser = self.open_page()
        self.assertEqual(self.heading(browser), "劉怡君")
        self.assertEqual(self.value(browser, "IdEdit"), "1110001")
        self.assertEqual(self.enabled_buttons(browser), ["Prior", "Next", "Last", "Insert", "Edit", "Delete"])
        self.assertIsNotNone(browser.find_element(By.NAME, "NameEdit").get_attribute("readonly"))
        self.screenshot(browser, "webcard-browse.png")

        self.click(browser, "Next")
        self.assertEqual(self.value(browser, "IdEdit"), "1110002")
        self.assertEqual(self.heading(browser), self.value(browser, "NameEdit"))
        self.assertIn("First", self.enabled_buttons(browser))

        self.click(browser, "Insert")
        self.assertEqual(self.enabled_buttons(browser), ["Post", "Cancel"])
        self.assertEqual([self.value(browser, f) for f in FIELDS], [""] * 7)
        typed = ["1130099", "0", "3", "忠班", "測試生", "臺中市西區公益路1號", "網頁新增 <b>&"]
        for field, text in zip(FIELDS, typed):
            self.type_into(browser, field, text)
        self.screenshot(browser, "webcard-insert.png")
        self.click(browser, "Post")
        self.assertEqual(self.message(browser), "")
        self.assertEqual(self.heading(browser), "測試生")
        self.assertEqual([self.value(browser, f) for f in FIELDS], typed)
        self.assertEqual(self.server.sql("SELECT c0,c1,c2,c3,c4,c5,c6 FROM records WHERE c0='1130099'"),
                         "|".join(typed))

    def test_a_refused_post_keeps_every_typed_value(self):
        browser = self.open_page()
        self.click(browser, "Insert")
        typed = ["1110001", "1", "2", "仁班", "重複生", "臺南市", ""]  # 1110001 is taken
        for field, text in zip(FIELDS, typed):
            self.type_into(browser, field, text)
        self.click(browser, "Post")
        self.assertNotEqual(self.message(browser), "")
        self.assertEqual([self.value(browser, f) for f in FIELDS], typed)
        self.assertEqual(self.enabled_buttons(browser), ["Post", "Cancel"])
        self.screenshot(browser, "webcard-refused.png")
        self.assertEqual(self.server.sql("SELECT count(*) FROM records WHERE c4='重複生'"), "0")

    def test_edit_and_cancel_leave_the_file_byte_identical(self):
        browser = self.open_page()
        with open(self.server.file, "rb") as f:
            before = f.read()
        self.click(browser, "Edit")
        self.assertIsNotNone(browser.find_element(By.NAME, "IdEdit").get_attribute("readonly"))
        self.type_into(browser, "AddressEdit", "不存的地址")
        self.click(browser, "Cancel")
        self.assertEqual(self.value(browser, "AddressEdit"), "新竹市東區和平東路24號")
        with open(self.server.file, "rb") as f:
            self.assertEqual(f.read(), before)

    def test_delete_asks_and_removes_only_when_confirmed(self):
        browser = self.open_page()
        self.click(browser, "Delete", accept=False)
        self.assertEqual(self.value(browser, "IdEdit"), "1110001")
        self.assertEqual(self.server.sql("SELECT count(*) FROM records WHERE c0='1110001'"), "1")
        self.click(browser, "Delete", accept=True)
        self.assertEqual(self.server.sql("SELECT count(*) FROM records WHERE c0='1110001'"), "0")
        self.assertEqual(self.value(browser, "IdEdit"), "1110002")

    def test_two_sessions_the_later_post_of_a_changed_record_is_refused(self):
        first, second = self.open_page(), self.open_page()
        self.click(first, "Edit")
        self.click(second, "Edit")
        self.type_into(second, "AddressEdit", "第二個視窗的地址")
        self.click(second, "Post")
        self.assertEqual(self.message(second), "")
        self.type_into(first, "AddressEdit", "第一個視窗的地址")
        self.click(first, "Post")
        self.assertNotEqual(self.message(first), "")
        self.assertEqual(self.value(first, "AddressEdit"), "第一個視窗的地址")
        self.screenshot(first, "webcard-conflict.png")
        self.assertEqual(self.server.sql("SELECT c5 FROM records WHERE c0='1110001'"), "第二個視窗的地址")

    def test_the_printed_address_opens_the_card_and_the_key_leaves_the_address_bar(self):
        self.assertRegex(self.server.url, r"^http://127\.0\.0\.1:\d+/\?key=[0-9a-f]{32}$")
        browser = self.open_page()
        self.assertEqual(browser.current_url, self.server.base)
        self.assertEqual(self.heading(browser), "劉怡君")
        # The session's cookie carries on: a reload shows the card again.
        browser.refresh()
        self.assertEqual(self.value(browser, "IdEdit"), "1110001")
        # Without the key a browser gets a page that says where the address is, and no card.
        stranger = self.open_page(self.server.base)
        self.assertIn("?key=", stranger.find_element(By.TAG_NAME, "body").text)
        self.assertEqual(stranger.find_elements(By.NAME, "IdEdit"), [])
        self.screenshot(stranger, "webcard-no-key.png")

    def test_a_page_of_another_origin_cannot_read_or_post(self):
        browser = self.open_page()
        before = self.file_bytes()
        fields = "".join('<input name="%s" value="x">' % f for f in FIELDS)
        attacker_page = ("""<!DOCTYPE html><html><body><p id="read">pending</p>
<form id="forged" method="post" action="%s"><input name="_button" value="DeleteButton">%s</form>
<script>
fetch("%s", {credentials: "include"}).then(function (r) { return r.text(); }).then(
  function (t) { document.getElementById("read").textContent = "read " + t.length; },
  function () { document.getElementById("read").textContent = "blocked"; });
</script></body></html>""" % (self.server.base, fields, self.server.base)).encode()

        class AttackerPage(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.end_headers()
                self.wfile.write(attacker_page)

            def log_message(self, *args):
                pass

        attacker = http.server.HTTPServer(("127.0.0.1", 0), AttackerPage)
        threading.Thread(target=attacker.serve_forever, daemon=True).start()
        try:
            # localhost is another site than 127.0.0.1, as an attacker's own name would be.
            browser.get("http://localhost:%d/" % attacker.server_address[1])
            WebDriverWait(browser, WAIT).until(
                lambda b: b.find_element(By.ID, "read").text != "pending")
            self.assertEqual(browser.find_element(By.ID, "read").text, "blocked")
            browser.execute_script("document.getElementById('forged').submit();")
            WebDriverWait(browser, WAIT).until(lambda b: b.current_url.startswith(self.server.base))
            self.assertIn("Request refused", browser.find_element(By.TAG_NAME, "body").text)
        finally:
            attacker.shutdown()
        self.assertEqual(self.file_bytes(), before)

    def test_a_request_for_another_host_name_is_refused(self):
        # What a page whose name an attacker points at 127.0.0.1 would send.
        request = urllib.request.Request(self.server.url, headers={"Host": "rebind.attacker.example:%d" % self.server.port})
        with self.assertRaises(urllib.error.HTTPError) as refused:
            urllib.request.urlopen(request, timeout=WAIT)
        self.assertEqual(refused.exception.code, 421)
        self.assertNotIn("Set-Cookie", refused.exception.headers)

    def test_a_tab_left_behind_cannot_delete_the_record_another_tab_shows(self):
        browser = self.open_page()
        first_tab = browser.current_window_handle
        browser.switch_to.new_window("tab")
        browser.get(self.server.base)  # the same session
        self.click(browser, "Next")
        self.assertEqual(self.value(browser, "IdEdit"), "1110002")
        browser.switch_to.window(first_tab)
        self.assertEqual(self.value(browser, "IdEdit"), "1110001")
        self.click(browser, "Delete", accept=True)
        self.assertEqual(self.message(browser), "This page is out of date; it is shown anew")
        self.assertEqual(self.value(browser, "IdEdit"), "1110002")
        self.screenshot(browser, "webcard-out-of-date.png")
        self.assertEqual(self.server.sql("SELECT count(*) FROM records WHERE c0 IN ('1110001','1110002')"), "2")

    def test_serving_other_machines_needs_allow_remote_and_warns_of_no_tls(self):
        refused = subprocess.run([PROGRAM, "--listen", "0.0.0.0", "--port", "0"], capture_output=True, text=True,
                                 env=dict(os.environ, XDG_DATA_HOME=self.server.root), timeout=60)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("--allow-remote", refused.stderr)
        remote = WebCardServer("--listen", "0.0.0.0", "--allow-remote", "--allow-host", "card.example.org")
        try:
            self.assertRegex(remote.url, r"^http://127\.0\.0\.1:\d+/\?key=[0-9a-f]{32}$")
            # The proxy's name is served; an unnamed one is not.
            for host, status in (("card.example.org", 403), ("other.example.org", 421)):
                request = urllib.request.Request(remote.base, headers={"Host": host})
                with self.assertRaises(urllib.error.HTTPError) as answer:
                    urllib.request.urlopen(request, timeout=WAIT)
                self.assertEqual(answer.exception.code, status, host)
        finally:
            code, err = remote.stop()
        self.assertEqual(code, 0, err)
        self.assertIn("without TLS", err)

    def test_a_forged_post_without_the_token_is_refused(self):
        browser = self.open_page()
        cookie = browser.get_cookie("velmo_session_%d" % self.server.port)
        self.assertTrue(cookie["httpOnly"])
        self.assertEqual(cookie["sameSite"], "Strict")
        before = self.file_bytes()
        # What another site's page would post with the user's cookie: everything but the token.
        body = urllib.parse.urlencode([("_button", "DeleteButton")] + [(f, "x") for f in FIELDS]).encode()
        request = urllib.request.Request(self.server.base, data=body,
                                         headers={"Cookie": cookie["name"] + "=" + cookie["value"]})
        with self.assertRaises(urllib.error.HTTPError) as refused:
            urllib.request.urlopen(request, timeout=WAIT)
        self.assertEqual(refused.exception.code, 403)
        browser.refresh()
        self.assertEqual(self.value(browser, "IdEdit"), "1110001")
        with open(self.server.file, "rb") as f:
            self.assertEqual(f.read(), before)


def main():
    global PROGRAM, SCREENSHOTS
    PROGRAM, SCREENSHOTS = sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None
    missing = [tool for tool, found in (("selenium", webdriver), ("chromium", chromium_path()),
                                        ("chromedriver", shutil.which("chromedriver")),
                                        ("sqlite3", shutil.which("sqlite3"))) if not found]
    if missing:
        print("skipped: missing " + ", ".join(missing))
        return 77
    result = unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
