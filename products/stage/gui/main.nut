// The editor: init and the main window.
