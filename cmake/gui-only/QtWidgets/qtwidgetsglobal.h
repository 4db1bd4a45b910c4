// Every Qt Widgets header begins with this one. The libraries that may use Qt Gui but no window
// (platform's picture readers, ombrell-scan) find this copy first.
#error "Qt Widgets is outside this layer: the picture readers and ombrell-scan use no widgets"
