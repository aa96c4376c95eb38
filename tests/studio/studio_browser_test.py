"""The studio's page in a real browser: Debian's headless Chromium driven by
Selenium, against avs_studio serving the AVSP test rig (four 720x540 fisheyes)
with camera 1 knocked out of tune, in a fresh directory with an emulated
platform of its own.

    studio_browser_test.py BUILD_DIR TEST_DATA_DIR [--screenshot FILE]

Run with Debian's /usr/bin/python3 (Selenium comes from python3-selenium).
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

BUILD = None
TEST_DATA = None
SCREENSHOT = None
# Camera 1 physically turned 2 degrees to the right and 1 up: an AVSP camera
# is corrected by yaw -2, pitch -1 (README: which tuning corrects a turned camera).
TURN = "1:2,1,0"


def program(folder, name):
    return os.path.join(BUILD, "tool", folder, name)


class Studio:
    """avs_studio started on the rig, stopped when done."""

    def __init__(self, work, listen, group=True):
        arguments = [program("studio", "avs_studio"), "--cal", os.path.join(TEST_DATA, "rig_720x540.cal"),
                     "--images", os.path.join(work, "cam_%d.png"), "--listen", listen]
        if group:
            arguments += ["--luts", os.path.join(work, "lut") + "/", "--group", "0"]
        self.process = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        found = re.search(r"open (http://\S+):(\d+)/\?token=([0-9a-f]+)", line)
        if not found:
            self.process.kill()
            raise RuntimeError("avs_studio did not start: " + line + self.process.stderr.read())
        self.port = int(found.group(2))
        self.token = found.group(3)
        self.base = "http://127.0.0.1:%d" % self.port

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)
        self.process.stdout.close()
        self.process.stderr.close()


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1120,760",
                 "--user-data-dir=" + profile]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def platformctl(*arguments):
    run = subprocess.run([program("platformctl", "avs_platformctl")] + list(arguments), capture_output=True,
                         text=True, check=True)
    return run.stdout


class StudioPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work_dir = tempfile.TemporaryDirectory(prefix="avs_studio_browser_")
        cls.work = cls.work_dir.name
        os.environ["AVS_PLATFORM_DIR"] = os.path.join(cls.work, "platform")
        os.mkdir(os.path.join(cls.work, "lut"))
        preview = program("preview", "avs_preview")
        scene = os.path.join(cls.work, "scene.png")
        subprocess.run([preview, "pattern", "--out", scene, "--size", "1024x512"], check=True)
        subprocess.run([preview, "synth", "--type", "avsp", "--cal", os.path.join(TEST_DATA, "rig_720x540.cal"),
                        "--scene", scene, "--out", os.path.join(cls.work, "cam_%d.png"), "--turn", TURN],
                       check=True, capture_output=True)
        platformctl("group", "create", "0", "--pipes", "4", "--width", "3840", "--height", "1920")
        cls.studio = Studio(cls.work, "127.0.0.1:0")
        cls.profile = tempfile.TemporaryDirectory(prefix="avs_studio_profile_")
        cls.driver = browser(cls.profile.name)
        cls.driver.get("%s/?token=%s" % (cls.studio.base, cls.studio.token))
        cls.wait_for_revision(0)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.studio.stop()
        cls.profile.cleanup()
        cls.work_dir.cleanup()

    @classmethod
    def wait_for_revision(cls, revision):
        WebDriverWait(cls.driver, 60).until(
            lambda d: d.find_element(By.ID, "panorama").get_attribute("data-revision") == str(revision))

    def field(self, camera, name):
        return self.driver.find_element(By.CSS_SELECTOR, 'input[type=text][data-camera="%d"][data-field="%s"]'
                                        % (camera, name))

    def enter(self, camera, name, text):
        # As a person does: select what is there, type over it, leave the field.
        self.field(camera, name).send_keys(Keys.CONTROL, "a", Keys.NULL, text, Keys.TAB)

    def revision_of_server(self):
        return json.loads(urllib.request.urlopen(urllib.request.Request(
            self.studio.base + "/api/state", headers={"X-Studio-Token": self.studio.token})).read())["revision"]

    def revision(self):
        return int(self.driver.find_element(By.ID, "panorama").get_attribute("data-revision"))

    def keep_pixels(self):
        self.driver.execute_script(
            "const c = document.getElementById('panorama');"
            "window.keptPixels = c.getContext('2d').getImageData(0, 0, c.width, c.height).data.slice();")

    def changed_pixels(self):
        return self.driver.execute_script(
            "const c = document.getElementById('panorama');"
            "const now = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
            "let changed = 0;"
            "for (let i = 0; i < now.length; i += 4) {"
            "  if (now[i] !== keptPixels[i] || now[i + 1] !== keptPixels[i + 1] || now[i + 2] !== keptPixels[i + 2])"
            "    ++changed;"
            "}"
            "return changed;")

    def score(self, camera):
        return float(self.driver.find_element(By.ID, "score-camera-%d" % camera).text)

    def test_1_the_page_shows_the_rig(self):
        self.assertIn("Tuning studio", self.driver.title)
        self.assertIn("4 cameras of 720x540", self.driver.find_element(By.ID, "rig-summary").text)
        # The token has left the address bar; the page keeps it for the tab.
        self.assertNotIn("token", self.driver.current_url)
        painted = self.driver.execute_script(
            "const c = document.getElementById('panorama');"
            "const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
            "let lit = 0; for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] > 30) ++lit;"
            "return lit / (d.length / 4);")
        self.assertGreater(painted, 0.4)
        # Every two fisheyes of the test rig overlap.
        self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, "#pair-scores tr")), 6)

    def test_2_a_slider_moves_the_seams_and_the_score(self):
        self.keep_pixels()
        before = self.score(1)
        slider = self.driver.find_element(By.CSS_SELECTOR, 'input[type=range][data-camera="1"][data-field="yaw"]')
        start = self.revision()
        # A drag of the slider towards the correction, a few steps of it.
        self.driver.execute_script("arguments[0].dispatchEvent(new PointerEvent('pointerdown'));", slider)
        for value in ["-0.5", "-1", "-1.5"]:
            self.driver.execute_script(
                "arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('input'));", slider, value)
        WebDriverWait(self.driver, 30).until(lambda d: self.field(1, "yaw").get_attribute("value") == "-1.5"
                                             and self.revision() > start and not d.execute_script(
                                                 "return sending || drawing;"))
        self.assertGreater(self.changed_pixels(), 10000)
        self.assertLess(self.score(1), before)
        # The page's own screenshot for the README: camera 1 half way back,
        # the camera boundaries shown.
        if SCREENSHOT:
            self.driver.find_element(By.ID, "show-boundaries").click()
            WebDriverWait(self.driver, 30).until(lambda d: not d.execute_script("return drawing;"))
            time.sleep(0.3)
            self.driver.save_screenshot(SCREENSHOT)
            self.driver.find_element(By.ID, "show-boundaries").click()
        # Undo takes the whole drag back.
        self.driver.find_element(By.ID, "undo").click()
        # The picture of the undone drag on screen too, before the next test counts revisions.
        WebDriverWait(self.driver, 30).until(lambda d: self.field(1, "yaw").get_attribute("value") == "0"
                                             and not d.execute_script("return sending || drawing;")
                                             and self.revision() == self.revision_of_server())
        self.assertAlmostEqual(self.score(1), before, places=3)

    def test_3_a_bad_value_is_refused_in_the_page(self):
        start = self.revision()
        for text, message in [("abc", "yaw must be a number from -180 to 180 degrees, got 'abc'"),
                              ("400", "yaw must be a number from -180 to 180 degrees, got '400'")]:
            self.enter(2, "yaw", text)
            error = self.driver.find_element(By.ID, "error")
            try:
                WebDriverWait(self.driver, 30).until(lambda d: error.is_displayed() and message in error.text)
            except TimeoutException:
                self.fail("the page shows %r, value %r" % (error.text, self.field(2, "yaw").get_attribute("value")))
            self.assertIn("refused", self.field(2, "yaw").get_attribute("class"))
            self.assertEqual(self.field(2, "yaw").get_attribute("value"), "0")
        self.assertEqual(self.revision(), start)
        self.assertEqual(self.revision_of_server(), start)

    def test_4_auto_tune_brings_camera_1_back(self):
        self.driver.find_element(By.ID, "check").click()
        state = self.driver.find_element(By.ID, "job-state")
        WebDriverWait(self.driver, 60).until(lambda d: state.text == "out of tune: camera 1")
        self.assertIn("out of tune", self.driver.find_element(By.ID, "camera-1").text)
        self.assertNotIn("out of tune", self.driver.find_element(By.ID, "camera-0").text)
        WebDriverWait(self.driver, 30).until(lambda d: d.find_element(By.ID, "tune-1").is_enabled())
        self.driver.find_element(By.ID, "tune-1").click()
        WebDriverWait(self.driver, 120).until(lambda d: state.text.startswith("tuned"))
        self.assertGreater(int(self.driver.find_element(By.ID, "job-generations").text), 50)
        WebDriverWait(self.driver, 30).until(lambda d: self.field(1, "yaw").get_attribute("value") != "0")
        found = {name: float(self.field(1, name).get_attribute("value")) for name in ["yaw", "pitch", "roll", "ox", "oy"]}
        # avs_autotune's targets: angles within 0.03 degree, offsets within 0.3 px.
        self.assertAlmostEqual(found["yaw"], -2.0, delta=0.03, msg=found)
        self.assertAlmostEqual(found["pitch"], -1.0, delta=0.03, msg=found)
        self.assertAlmostEqual(found["roll"], 0.0, delta=0.03, msg=found)
        self.assertAlmostEqual(found["ox"], 0.0, delta=0.3, msg=found)
        self.assertAlmostEqual(found["oy"], 0.0, delta=0.3, msg=found)
        # The values are the server's: a reload of the page finds them.
        self.driver.refresh()
        self.wait_for_revision(self.revision_of_server())
        self.assertEqual(float(self.field(1, "yaw").get_attribute("value")), found["yaw"])
        self.assertEqual(self.driver.find_element(By.ID, "undo").is_enabled(), True)

    def test_5_apply_puts_the_set_into_service(self):
        shown_before = json.loads(platformctl("group", "show", "0", "--json"))
        self.assertTrue(all(pipe["lut_phys_addr"] == 0 for pipe in shown_before["pipes"]))
        self.driver.find_element(By.ID, "apply").click()
        outcome = self.driver.find_element(By.ID, "apply-outcome")
        WebDriverWait(self.driver, 60).until(lambda d: "serves the set" in outcome.text)
        shown = json.loads(platformctl("group", "show", "0", "--json"))
        for pipe in shown["pipes"]:
            self.assertEqual(pipe["buffer"]["name"], "avs_lut")
            self.assertFalse(pipe["empty"])
            row = self.driver.find_element(By.ID, "pipe-%d" % pipe["pipe"]).text
            self.assertIn(hex(pipe["lut_phys_addr"]), row)
            self.assertIn("avsp_mesh_out_%d.bin" % pipe["pipe"], row)
        # Pipe 1 serves the tuned LUT, the file written by Apply.
        dump = os.path.join(self.work, "pipe1.bin")
        platformctl("lut", "dump", "0", "1", dump)
        with open(dump, "rb") as served, open(os.path.join(self.work, "lut", "avsp_mesh_out_1.bin"), "rb") as file:
            self.assertEqual(served.read(), file.read())

    def test_6_a_studio_beyond_this_machine_needs_its_token(self):
        other = Studio(self.work, "0.0.0.0:0", group=False)
        try:
            with self.assertRaises(urllib.error.HTTPError) as refused:
                urllib.request.urlopen(other.base + "/api/state")
            self.assertEqual(refused.exception.code, 401)
            self.driver.execute_script("sessionStorage.clear();")
            self.driver.get(other.base + "/")
            self.assertIn("access token", self.driver.find_element(By.TAG_NAME, "body").text)
            self.driver.get("%s/?token=%s" % (other.base, "0" * len(other.token)))
            self.assertIn("access token", self.driver.find_element(By.TAG_NAME, "body").text)
            self.driver.get("%s/?token=%s" % (other.base, other.token))
            WebDriverWait(self.driver, 60).until(
                lambda d: d.find_element(By.ID, "panorama").get_attribute("data-revision") == "0")
        finally:
            other.stop()


if __name__ == "__main__":
    BUILD, TEST_DATA = sys.argv[1], sys.argv[2]
    if len(sys.argv) > 4 and sys.argv[3] == "--screenshot":
        SCREENSHOT = sys.argv[4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
