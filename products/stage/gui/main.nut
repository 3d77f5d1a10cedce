// The editor: the frame's minimum size (the frame scripts start it at the stored size's default). The
// frame's root function init builds the editor window when the script host calls it.
::MinWidth = 960;
::MinHeight = 670;
