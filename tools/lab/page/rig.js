// A rig's page: its state, events and files fetched every few seconds, as text nodes only;
// the timeline drawn again now and then.
"use strict";
(function () {
  const kRefreshMs = 5000;
  const kTimelineMs = 30000;
  const rig = document.body.dataset.rig;
  const api = "/api/rigs/" + encodeURIComponent(rig);
  const state = document.getElementById("rigState");
  const events = document.getElementById("events");
  const files = document.getElementById("files");
  const timeline = document.getElementById("timeline");

  function badge(kind, words) {
    const span = document.createElement("span");
    span.className = "badge badge-" + kind;
    span.textContent = words;
    return span;
  }

  async function refresh() {
    try {
      const answer = await fetch(api, { cache: "no-store" });
      if (!answer.ok) return;
      const info = await answer.json();
      const parts = [badge(info.state, info.state === "stopped" ? "STOPPED" : info.state === "silent" ? "NO DATA" : "running")];
      if (info.violations > 0) parts.push(document.createTextNode(" "), badge("rule", "RULE BROKEN \u00d7" + info.violations));
      state.replaceChildren(...parts);
      state.className = info.state !== "running" || info.violations > 0 ? "state attention" : "state";
      const items = (info.events || []).map((event) => {
        const li = document.createElement("li");
        li.className = "event event-" + event.kind;
        const time = document.createElement("time");
        time.textContent = String(event.time).replace("T", " ");
        li.append(time, " " + event.text);
        return li;
      });
      if (items.length === 0) { const li = document.createElement("li"); li.textContent = "None so far."; items.push(li); }
      events.replaceChildren(...items);
      files.replaceChildren(...(info.files || []).map((name) => {
        const li = document.createElement("li");
        const a = document.createElement("a");
        a.href = "/files/" + encodeURIComponent(name);
        a.setAttribute("download", "");
        a.textContent = name;
        li.appendChild(a);
        return li;
      }));
    } catch (e) { /* the next round tries again */ }
  }

  setInterval(refresh, kRefreshMs);
  if (timeline) setInterval(() => { timeline.src = timeline.src.split("?")[0] + "?t=" + Date.now(); }, kTimelineMs);
})();
