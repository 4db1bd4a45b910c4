// Every Qt Gui header, and so every Qt Widgets header, begins with this one. The core libraries
// (text/, engine/, the non-visual components, platform's core) find this copy first.
#error "Qt Gui is outside this layer: the core libraries may use Qt Core and Qt D-Bus only"
