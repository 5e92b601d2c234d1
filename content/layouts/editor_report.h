// What a headless run reports about the scene editor: the report's "editor" object.
#pragma once

namespace content {

// "editor": null while no editor is loaded, else the panel shown, the counter, the turn for new
// blocks, whether a block is dragged, which sharing controls show, the scene a vote would count
// for, every block, where the palette entries and the trash can are on the screen (script
// pixels, origin lower left) and the state of the latest upload and download.
void AddEditorReportFields();

}  // namespace content
