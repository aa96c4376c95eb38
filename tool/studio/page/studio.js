// The tuning page: every value lives on the server, which validates it,
// regenerates the camera's LUT and answers with the rig's state; the page
// shows that state and the panorama the server draws from it.
"use strict";

const fields = [
  { name: "yaw", label: "yaw (deg)", range: 10 },
  { name: "pitch", label: "pitch (deg)", range: 10 },
  { name: "roll", label: "roll (deg)", range: 10 },
  { name: "ox", label: "offset x (px)", range: 40 },
  { name: "oy", label: "offset y (px)", range: 40 },
];
const cameraColours = ["#ff5a46", "#50dc5a", "#508cff", "#fad23c", "#e65ae6", "#46dce6", "#ff963c", "#c8c8c8"];

// The access token: from the address on the first load, then kept for the
// tab (a reload finds it) and sent in a header, never again in the address.
const token = (() => {
  const url = new URL(window.location.href);
  const given = url.searchParams.get("token");
  if (given) {
    sessionStorage.setItem("studio-token", given);
    url.searchParams.delete("token");
    history.replaceState(null, "", url.pathname + url.search + url.hash);
  }
  return sessionStorage.getItem("studio-token") || "";
})();

let state = null;
let gestureCount = 0;
let gesture = null;

function element(id) {
  return document.getElementById(id);
}

function showError(message) {
  const box = element("error");
  box.textContent = message;
  box.hidden = !message;
}

async function api(method, path, body) {
  const options = { method, headers: { "X-Studio-Token": token } };
  if (body !== undefined) {
    options.headers["Content-Type"] = "application/json";
    options.body = JSON.stringify(body);
  }
  const response = await fetch(path, options);
  const type = response.headers.get("Content-Type") || "";
  if (!response.ok) {
    const failure = type.startsWith("application/json") ? (await response.json()).error : response.statusText;
    throw new Error(failure);
  }
  return type.startsWith("application/json") ? response.json() : response.blob();
}

// One change in flight at a time, each followed by its picture; a change
// made meanwhile waits, and only the latest one waiting is sent, so a drag
// shows its picture as fast as the server makes them.
let sending = false;
let waiting = null;

function sendChange(change, field) {
  waiting = { change, field };
  if (!sending) {
    sendWaiting();
  }
}

async function sendWaiting() {
  sending = true;
  while (waiting) {
    const { change, field } = waiting;
    waiting = null;
    try {
      const next = await api("POST", "/api/values", change);
      showError("");
      field?.classList.remove("refused");
      showState(next);
    } catch (failure) {
      showError(failure.message);
      field?.classList.add("refused");
      showState(state);
    }
    await drawPanorama();
  }
  sending = false;
}

// The panorama of the state shown, drawn once per revision and view.
let pictureKey = "";
let drawing = false;
let drawAgain = false;

async function drawPanorama() {
  if (drawing) {
    drawAgain = true;
    return;
  }
  drawing = true;
  const canvas = element("panorama");
  do {
    drawAgain = false;
    const query = new URLSearchParams({
      width: canvas.width,
      height: canvas.height,
      boundaries: element("show-boundaries").checked ? "1" : "0",
      difference: element("show-difference").checked ? "1" : "0",
    });
    const key = state.revision + "?" + query;
    if (key === pictureKey) {
      continue;
    }
    try {
      const picture = await createImageBitmap(await api("GET", "/api/panorama?" + query));
      canvas.getContext("2d").drawImage(picture, 0, 0, canvas.width, canvas.height);
      pictureKey = key;
      canvas.dataset.revision = String(state.revision);
      element("picture-state").textContent = "revision " + state.revision;
    } catch (failure) {
      showError(failure.message);
    }
  } while (drawAgain);
  drawing = false;
}

function valueRow(label, limit, range, onChange) {
  const row = document.createElement("div");
  row.className = "value-row";
  const name = document.createElement("label");
  name.textContent = label;
  const slider = document.createElement("input");
  slider.type = "range";
  slider.min = String(-Math.min(range, limit));
  slider.max = String(Math.min(range, limit));
  slider.step = "0.01";
  const text = document.createElement("input");
  text.type = "text";
  text.inputMode = "decimal";
  text.size = 7;
  slider.addEventListener("pointerdown", () => { gesture = "drag-" + ++gestureCount; });
  slider.addEventListener("keydown", () => { gesture = "keys-" + ++gestureCount; });
  slider.addEventListener("input", () => {
    text.value = slider.value;
    onChange(slider.value, gesture, text);
  });
  text.addEventListener("change", () => onChange(text.value.trim(), null, text));
  row.append(name, slider, text);
  return { row, slider, text };
}

function buildControls() {
  const holder = element("cameras");
  holder.replaceChildren();
  const limits = state.limits;
  for (let camera = 0; camera < state.rig.cameras; ++camera) {
    const panel = element("camera-template").content.firstElementChild.cloneNode(true);
    panel.id = "camera-" + camera;
    panel.querySelector(".swatch").style.background = cameraColours[camera % cameraColours.length];
    panel.querySelector(".camera-name").textContent = "Camera " + camera;
    panel.querySelector(".camera-score").id = "score-camera-" + camera;
    for (const field of fields) {
      const control = valueRow(field.label, Number(limits[field.name]), field.range, (value, drag, input) =>
        sendChange({ camera: String(camera), [field.name]: value, ...(drag ? { gesture: drag } : {}) }, input));
      for (const input of [control.slider, control.text]) {
        input.dataset.camera = String(camera);
        input.dataset.field = field.name;
      }
      panel.querySelector(".values").append(control.row);
    }
    const tune = panel.querySelector(".tune-camera");
    tune.id = "tune-" + camera;
    tune.textContent = "Auto-tune camera " + camera;
    tune.addEventListener("click", () => startRun("/api/tune", { camera: String(camera) }, "Auto-tune camera " + camera));
    holder.append(panel);
  }
  const slider = element("distance-range");
  const text = element("distance-text");
  slider.addEventListener("pointerdown", () => { gesture = "drag-" + ++gestureCount; });
  slider.addEventListener("input", () => {
    text.value = slider.value;
    sendChange({ distance: slider.value, gesture }, text);
  });
  text.addEventListener("change", () => sendChange({ distance: text.value.trim() }, text));
}

function showState(next) {
  state = next;
  const rig = state.rig;
  element("rig-summary").textContent =
    `${rig.calibration} (${rig.type}, ${rig.cameras} cameras of ${rig.width}x${rig.height}), images ${rig.images}`;
  for (const camera of state.values.cameras) {
    for (const field of fields) {
      for (const input of document.querySelectorAll(`input[data-camera="${camera.camera}"][data-field="${field.name}"]`)) {
        if (document.activeElement !== input || input.type === "text") {
          input.value = camera[field.name];
        }
      }
    }
  }
  element("distance-range").value = state.values.distance;
  element("distance-text").value = state.values.distance;
  let worst = null;
  for (const camera of state.scores.cameras) {
    if (camera.mean_difference !== null && (worst === null || camera.mean_difference > worst.mean_difference)) {
      worst = camera;
    }
  }
  for (const camera of state.scores.cameras) {
    const score = element("score-camera-" + camera.camera);
    score.textContent = camera.mean_difference === null ? "no overlap" : camera.mean_difference.toFixed(3);
    score.classList.toggle("worst", worst !== null && camera.camera === worst.camera);
  }
  const rows = state.scores.pairs.map((pair) => {
    const row = document.createElement("tr");
    row.id = `score-pair-${pair.camera_a}-${pair.camera_b}`;
    row.innerHTML = `<td>cameras ${pair.camera_a} and ${pair.camera_b}</td>` +
      `<td class="number">${pair.mean_difference.toFixed(3)}</td><td class="number">${pair.samples} samples</td>`;
    return row;
  });
  element("pair-scores").tBodies[0].replaceChildren(...rows);
  const busy = state.job.running;
  element("undo").disabled = busy || state.history.undo === 0;
  element("redo").disabled = busy || state.history.redo === 0;
  const canApply = rig.luts !== null && rig.group !== null;
  element("apply").textContent = canApply ? `Apply to group ${rig.group}` : "Apply (needs --luts and --group)";
  element("apply").disabled = busy || !canApply;
  for (const button of document.querySelectorAll(".tune-camera, #check, #tune-rig")) {
    button.disabled = busy;
  }
  for (const input of document.querySelectorAll("#controls input")) {
    input.disabled = busy;
  }
}

async function refresh() {
  showState(await api("GET", "/api/state"));
  drawPanorama();
}

async function historyStep(path) {
  try {
    showState(await api("POST", path));
    showError("");
    drawPanorama();
  } catch (failure) {
    showError(failure.message);
  }
}

function showRunEvent(event) {
  if (event.stage !== undefined) {
    element("job-stage").textContent = event.stage;
  }
  if (event.generations !== undefined) {
    element("job-generations").textContent = String(event.generations);
  }
  if (event.score !== undefined) {
    element("job-score").textContent = event.score.toPrecision(4);
  }
  if (event.kind === "done") {
    // The check's verdict on each camera, until a tuning of that camera.
    const verdicts = (event.cameras ?? []).concat((event.tuned ?? []).map((t) => ({ camera: t.camera, out_of_tune: false })));
    for (const verdict of verdicts) {
      const panel = element("camera-" + verdict.camera);
      panel.classList.toggle("out-of-tune", verdict.out_of_tune);
      panel.querySelector(".camera-name").textContent =
        "Camera " + verdict.camera + (verdict.out_of_tune ? " (out of tune)" : "");
    }
    const found = (event.out_of_tune ?? event.checked?.filter((c) => c.out_of_tune).map((c) => c.camera) ?? []);
    let summary = found.length ? `out of tune: camera ${found.join(", ")}` : "every camera in tune";
    if (event.tuned) {
      summary = event.tuned.length
        ? "tuned " + event.tuned.map((t) => `camera ${t.camera}: yaw ${t.found.yaw}, pitch ${t.found.pitch}, ` +
            `roll ${t.found.roll}, offset ${t.found.ox}, ${t.found.oy}`).join("; ")
        : "nothing to tune: " + summary;
    }
    element("job-state").textContent = summary;
  } else if (event.kind === "cancelled") {
    element("job-state").textContent = "cancelled";
  } else if (event.kind === "failed") {
    element("job-state").textContent = "failed";
    showError(event.error);
  }
}

// Follows a run's events as the server sends them, one JSON line each.
async function followRun(job, title) {
  element("job").hidden = false;
  element("job-title").textContent = title;
  element("job-state").textContent = "running";
  element("cancel").disabled = false;
  try {
    const response = await fetch("/api/job/events?job=" + job, { headers: { "X-Studio-Token": token } });
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    let pending = "";
    for (;;) {
      const { value, done } = await reader.read();
      if (done) {
        break;
      }
      pending += decoder.decode(value, { stream: true });
      let end;
      while ((end = pending.indexOf("\n")) >= 0) {
        showRunEvent(JSON.parse(pending.slice(0, end)));
        pending = pending.slice(end + 1);
      }
    }
  } catch (failure) {
    showError(failure.message);
  }
  element("cancel").disabled = true;
  await refresh();
}

async function startRun(path, body, title) {
  try {
    const started = await api("POST", path, body);
    showError("");
    showState(await api("GET", "/api/state"));
    await followRun(started.job, title);
  } catch (failure) {
    showError(failure.message);
  }
}

function showPipes(outcome) {
  element("group").hidden = false;
  const rows = outcome.pipes.map((pipe) => {
    const row = document.createElement("tr");
    row.id = "pipe-" + pipe.pipe;
    row.innerHTML = `<td>pipe ${pipe.pipe}</td><td>${pipe.lut_phys_addr}</td><td></td>`;
    row.lastChild.textContent = pipe.serves;
    return row;
  });
  element("pipes").tBodies[0].replaceChildren(...rows);
}

async function apply() {
  try {
    const outcome = await api("POST", "/api/apply");
    showError("");
    element("apply-outcome").textContent = outcome.applied
      ? `group ${outcome.group} serves the set written to ${outcome.written.join(", ")}`
      : `group ${outcome.group} kept its LUTs: ${outcome.message}`;
    showPipes(outcome);
  } catch (failure) {
    showError(failure.message);
  }
}

async function exportCommands() {
  try {
    const commands = await api("GET", "/api/export");
    let text = "# the LUT set of the values on screen, then into service\n";
    text += commands.lutgen_command
      ? commands.lutgen_command + "\n" + commands.group_load_command + "\n"
      : "# " + commands.lutgen_note + "\n";
    if (commands.device_commands) {
      text += "\n# on the device, in whole degrees and pixels (residual: pixels rms off the values on screen)\n";
      for (const device of commands.device_commands) {
        const residual = `# camera ${device.camera}: residual ${device.residual.toFixed(2)} px`;
        text += device.command ? `${device.command}    ${residual}\n` : `${residual}; ${device.note}\n`;
      }
      if (commands.device_commands.length === 0) {
        text += "# no camera is tuned\n";
      }
    } else {
      text += "\n# " + commands.device_note + "\n";
    }
    element("export-output").textContent = text;
    element("export-panel").hidden = false;
    showError("");
  } catch (failure) {
    showError(failure.message);
  }
}

async function start() {
  if (!token) {
    showError("this page needs the studio's access token: open the address avs_studio printed");
    return;
  }
  try {
    state = await api("GET", "/api/state");
  } catch (failure) {
    showError(failure.message);
    return;
  }
  buildControls();
  showState(state);
  drawPanorama();
  element("undo").addEventListener("click", () => historyStep("/api/undo"));
  element("redo").addEventListener("click", () => historyStep("/api/redo"));
  element("check").addEventListener("click", () => startRun("/api/check", undefined, "Check rig"));
  element("tune-rig").addEventListener("click", () => startRun("/api/tune", { camera: "all" }, "Auto-tune rig"));
  element("cancel").addEventListener("click", () => api("POST", "/api/cancel").catch((f) => showError(f.message)));
  element("apply").addEventListener("click", apply);
  element("group-refresh").addEventListener("click", () =>
    api("GET", "/api/group").then(showPipes).catch((f) => showError(f.message)));
  element("export").addEventListener("click", exportCommands);
  element("show-boundaries").addEventListener("change", drawPanorama);
  element("show-difference").addEventListener("change", drawPanorama);
  element("picture-size").addEventListener("change", () => {
    const [width, height] = element("picture-size").value.split("x");
    element("panorama").width = Number(width);
    element("panorama").height = Number(height);
    pictureKey = "";
    drawPanorama();
  });
  document.addEventListener("keydown", (event) => {
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "z" && event.target.type !== "text") {
      event.preventDefault();
      historyStep(event.shiftKey ? "/api/redo" : "/api/undo");
    }
  });
  if (state.job.running) {
    followRun(state.job.job, state.job.kind === "check" ? "Check rig" : "Auto-tune");
  }
}

start();
