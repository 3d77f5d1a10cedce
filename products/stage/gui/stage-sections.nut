// The stage layouts: the sections of the three layouts (what each selects, where it lies, how it is
// labelled) and the shapes of the section pictures. The editor runs this file; tools/stage-pictures reads
// the same file to draw the section pictures and the layout backgrounds, so the pictures and the click
// areas agree. Keep to plain tables, arrays, numbers, strings and bare colour names here: the picture
// tool reads only that much of the language.
//
// Section: name (label text), bitmap_name (section picture), position (top left corner of the picture on
// the layout picture, unscaled pixels), impulsePosition (the plug-in position it selects), color,
// labelOffset and labelAngle (where its label is drawn), verticalLock.

// Layout 0, "General Purpose".
::general_sections_DTOs := [
    {name = "Front Left", bitmap_name = "front", position = [183, 334], impulsePosition = 27, color = stringsColor},
    {name = "Front Center", bitmap_name = "front", position = [373, 334], impulsePosition = 28, color = stringsColor},
    {name = "Front Right", bitmap_name = "front", position = [564, 334], impulsePosition = 29, color = stringsColor},
    {name = "Middle Left", bitmap_name = "middle", position = [183, 246], impulsePosition = 30, color = brassColor},
    {name = "Middle Center", bitmap_name = "middle", position = [373, 246], impulsePosition = 31, color = brassColor},
    {name = "Middle Right", bitmap_name = "middle", position = [564, 246], impulsePosition = 32, color = brassColor},
    {name = "Back Left", bitmap_name = "back_", position = [183, 158], impulsePosition = 33, color = percussionColor},
    {name = "Back Center", bitmap_name = "back_", position = [373, 158], impulsePosition = 34, color = percussionColor},
    {name = "Back Right", bitmap_name = "back_", position = [564, 158], impulsePosition = 35, color = percussionColor},
]

// Layout 1, "Orchestral".
::orchestral_sections_DTOs := [
    {name = "Violin I", bitmap_name = "violin_I", position = [227, 339], impulsePosition = 0, color = stringsColor, labelOffset = [-7, 18], labelAngle = 0},
    {name = "Violin II", bitmap_name = "violin_II", position = [284, 286], impulsePosition = 1, color = stringsColor, labelOffset = [15, 0], labelAngle = 0},
    {name = "Viola", bitmap_name = "viola", position = [407, 285], impulsePosition = 2, color = stringsColor, labelOffset = [-13, 0], labelAngle = 0},
    {name = "Cello", bitmap_name = "cello", position = [464, 341], impulsePosition = 3, color = stringsColor, labelOffset = [0, 22], labelAngle = 0},
    {name = "Double Bass", bitmap_name = "double_bass", position = [491, 263], impulsePosition = 4, color = stringsColor, labelOffset = [-3, 2], labelAngle = 45},
    {name = "Woodwinds", bitmap_name = "woodwinds", position = [306, 86], impulsePosition = 5, color = woodwindColor, labelOffset = [0, -6], labelAngle = 0},
    {name = "Horns Front", bitmap_name = "horns_front", position = [115, 170], impulsePosition = 6, color = brassColor, labelOffset = [-122, 36], labelAngle = -45},
    {name = "Horns Back", bitmap_name = "horns_back", position = [84, 139], impulsePosition = 7, color = brassColor, labelOffset = [-104, -2], labelAngle = -45},
    {name = "Brass", bitmap_name = "brass", position = [500, 174], impulsePosition = 8, color = brassColor, labelOffset = [-10, -69], labelAngle = 45},
    {name = "Percussion", bitmap_name = "percussion", position = [192, 51], impulsePosition = 26, color = percussionColor, labelOffset = [0, -32], labelAngle = 0},
    {name = "Timpani", bitmap_name = "timpani", position = [299, 34], impulsePosition = 9, color = percussionColor, labelOffset = [0, -10], labelAngle = 0},
    {name = "Mallets", bitmap_name = "mallets", position = [530, 144], impulsePosition = 36, color = percussionColor, labelOffset = [4, -83], labelAngle = 45},
    {name = "Harp 1", bitmap_name = "harp_1", position = [135, 357], impulsePosition = 10, color = harpColor, labelOffset = [0, 0], labelAngle = 0, verticalLock = true},
    {name = "Harp 2", bitmap_name = "harp_2", position = [545, 358], impulsePosition = 11, color = harpColor, labelOffset = [2, 0], labelAngle = 0, verticalLock = true},
    {name = "Piano 1", bitmap_name = "piano_1", position = [196, 256], impulsePosition = 12, color = pianoColor, labelOffset = [-60, -6], labelAngle = -45},
    {name = "Piano 2", bitmap_name = "piano_2", position = [343, 196], impulsePosition = 13, color = pianoColor, labelOffset = [0, -5], labelAngle = 0},
]

// Layout 2, vocals and drums.
::drums_vocals_sections_DTOs := [
    {name = "Soprano", bitmap_name = "soprano", position = [52, 110], impulsePosition = 17, color = vocalColor},
    {name = "Alto", bitmap_name = "alto", position = [199, 110], impulsePosition = 18, color = vocalColor},
    {name = "Tenor", bitmap_name = "tenor", position = [345, 110], impulsePosition = 19, color = vocalColor},
    {name = "Bass", bitmap_name = "bass", position = [492, 110], impulsePosition = 20, color = vocalColor},
    {name = "Small Choir", bitmap_name = "small-choir", position = [272, 179], impulsePosition = 16, color = vocalColor},
    {name = "Large Choir", bitmap_name = "big-choir", position = [101, 64], impulsePosition = 21, color = vocalColor},
    {name = "Drumset 2", bitmap_name = "drumset-2", position = [272, 250], impulsePosition = 15, color = percussionColor},
    {name = "Solo Vox 2", bitmap_name = "solo-vox2", position = [272, 296], impulsePosition = 23, color = vocalColor},
    {name = "Drumset 1", bitmap_name = "drumset-1", position = [272, 341], impulsePosition = 14, color = percussionColor},
    {name = "Solo Vox 1", bitmap_name = "solo-vox1", position = [272, 387], impulsePosition = 22, color = vocalColor},
    {name = "Solo Left", bitmap_name = "solo-left", position = [121, 387], impulsePosition = 24, color = vocalColor},
    {name = "Solo Right", bitmap_name = "solo-right", position = [424, 387], impulsePosition = 25, color = vocalColor},
]

// The layouts: picture name, size in unscaled pixels, the sections drawn on it, where the layout lies in
// the stage view (offset of its top left corner from the view's), and the stage platform that holds its
// sections (rectangle [x, y, w, h] on the picture and corner radius). The platforms are placed so that
// each lies whole in the stage view, above the instrument label, at every window size.
::stageLayoutPictures := [
    {picture = "general_bg", size = [840, 620], sections = "general_sections_DTOs", offset = [-22, -25], platform = [155, 130, 623, 316], radius = 40},
    {picture = "orchestra_bg", size = [840, 620], sections = "orchestral_sections_DTOs", offset = [-22, -21], platform = [73, 24, 645, 432], radius = 40},
    {picture = "drums_vocals_bg", size = [840, 620], sections = "drums_vocals_sections_DTOs", offset = [-20, -32], platform = [24, 36, 637, 421], radius = 40},
]

// The section pictures: size in unscaled pixels and shapes in the picture's own pixels (rrect [x, y, w,
// h, radius], ellipse [x, y, w, h], circle [cx, cy, r], sector [cx, cy, inner, outer, from, to] with
// angles in degrees clockwise from straight up). Everything outside the shapes is transparent.
::stagePictureShapes := {
    violin_I = {size = [74, 77], shapes = [{sector = [106.3, 90.1, 60, 110, -75, -35]}]},
    violin_II = {size = [92, 46], shapes = [{rrect = [0, 0, 90, 44, 16]}]},
    viola = {size = [92, 46], shapes = [{rrect = [0, 0, 90, 44, 16]}]},
    cello = {size = [74, 76], shapes = [{sector = [-34.4, 90, 60, 110, 35, 75]}]},
    double_bass = {size = [66, 78], shapes = [{sector = [-70.5, 103.9, 110, 136, 40, 75]}]},
    woodwinds = {size = [212, 82], shapes = [{rrect = [0, 0, 210, 80, 28]}]},
    horns_front = {size = [335, 189], shapes = [{sector = [252.4, 244.3, 223, 253, -75, -15]}]},
    horns_back = {size = [303, 214], shapes = [{sector = [224.2, 216.5, 198.2, 224.2, -88.8, -15]}]},
    brass = {size = [138, 247], shapes = [{sector = [-79.5, 192.9, 176, 216, 26.8, 100]}]},
    percussion = {size = [98, 78], shapes = [{rrect = [0, 0, 96, 76, 20]}]},
    timpani = {size = [163, 45], shapes = [{circle = [20, 22, 19]}, {circle = [60, 22, 21]}, {circle = [102, 22, 21]}, {circle = [142, 22, 19]}, {rrect = [20, 5, 122, 32, 14]}]},
    mallets = {size = [179, 303], shapes = [{sector = [-77.3, 239.5, 228.3, 254.3, 19.8, 104]}]},
    harp_1 = {size = [52, 88], shapes = [{ellipse = [3, 14, 46, 60]}]},
    harp_2 = {size = [48, 88], shapes = [{ellipse = [3, 14, 46, 60]}]},
    piano_1 = {size = [219, 93], shapes = [{sector = [171.4, 158.3, 150, 188, -64, -38]}]},
    piano_2 = {size = [132, 66], shapes = [{rrect = [0, 0, 130, 64, 18]}]},
    front = {size = [186, 84], shapes = [{rrect = [2, 2, 182, 80, 14]}]},
    middle = {size = [186, 84], shapes = [{rrect = [2, 2, 182, 80, 14]}]},
    back_ = {size = [186, 84], shapes = [{rrect = [2, 2, 182, 80, 14]}]},
    soprano = {size = [141, 58], shapes = [{rrect = [2, 2, 137, 54, 14]}]},
    alto = {size = [141, 58], shapes = [{rrect = [2, 2, 137, 54, 14]}]},
    tenor = {size = [141, 58], shapes = [{rrect = [2, 2, 137, 54, 14]}]},
    bass = {size = [141, 58], shapes = [{rrect = [2, 2, 137, 54, 14]}]},
    ["big-choir"] = {size = [484, 42], shapes = [{rrect = [2, 2, 480, 38, 18]}]},
    ["small-choir"] = {size = [141, 64], shapes = [{rrect = [2, 2, 137, 60, 16]}]},
    ["solo-vox1"] = {size = [141, 42], shapes = [{rrect = [2, 2, 137, 38, 16]}]},
    ["solo-vox2"] = {size = [141, 42], shapes = [{rrect = [2, 2, 137, 38, 16]}]},
    ["solo-left"] = {size = [141, 42], shapes = [{rrect = [2, 2, 137, 38, 16]}]},
    ["solo-right"] = {size = [141, 42], shapes = [{rrect = [2, 2, 137, 38, 16]}]},
    ["drumset-1"] = {size = [141, 42], shapes = [{circle = [22, 21, 17]}, {circle = [53, 20, 15]}, {circle = [88, 20, 15]}, {circle = [119, 21, 17]}, {rrect = [22, 14, 97, 14, 7]}]},
    ["drumset-2"] = {size = [141, 42], shapes = [{circle = [22, 21, 17]}, {circle = [53, 20, 15]}, {circle = [88, 20, 15]}, {circle = [119, 21, 17]}, {rrect = [22, 14, 97, 14, 7]}]},
}
