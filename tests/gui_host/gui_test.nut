// The GUI script of the host tests: marks each start-up step through os.openUrl, which the fake OS
// records, keeps its GUI data, and collects the notifications it receives.
posted := [];
guiState := { width = 640, name = "main" };

class Parameter {
    index = 0;
    constructor(i) { index = i; openUrl("param " + i); }
}

function loadData(data) { openUrl("loadData " + data.width); guiState = data; }
function saveData() { return guiState; }
function setScaleFactor(f) { openUrl("setScaleFactor " + f); }
function init() { openUrl("init " + params.len()); }
function sendNotification(v) { posted.append(v); }
function tick() { foreach (v in getPostedNotifications()) posted.append(v); }
function mouseMove(id, x, y) { return x + y; }
