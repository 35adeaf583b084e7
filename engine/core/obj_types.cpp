// The object types whose own methods are built, registered over the table's defaults at
// PanelTask's start.
#include "engine/core/obj_dispatch.h"
#include "engine/history/radar/radar_chart.h"
#include "engine/history/curve/ctrl_graph.h"
#include "engine/history/tables/hist_data_table.h"
#include "engine/history/trend/trend_graph.h"
#include "engine/logging/alarm_display.h"
#include "engine/objects/basic_shapes.h"
#include "engine/objects/bit_button.h"
#include "engine/objects/choice_objects.h"
#include "engine/objects/clock_displays.h"
#include "engine/objects/dyn_objects.h"
#include "engine/objects/gauges.h"
#include "engine/objects/scroll_bar.h"
#include "engine/objects/slider.h"
#include "engine/objects/screen_button.h"
#include "engine/objects/indirect_window.h"
#include "engine/objects/pictures.h"
#include "engine/objects/picture_viewer.h"
#include "engine/objects/text_table.h"
#include "engine/objects/word_button.h"
#include "engine/objects/multi_action.h"
#include "engine/objects/numeric_entry.h"
#include "engine/objects/text_objects.h"
#include "engine/objects/macro_numeric_entry.h"
#include "engine/objects/keypad_key.h"
#include "engine/objects/message_display.h"
#include "engine/objects/scroll_buttons.h"
#include "engine/objects/station_table.h"
#include "engine/objects/user_list.h"
#include "engine/objects/light_ring.h"
#include "engine/objects/meter.h"
#include "engine/objects/plots.h"
#include "engine/objects/recipe_selector.h"
#include "engine/objects/recipe_table.h"
#include "engine/objects/rec_tab_display.h"
#include "engine/objects/tab_control.h"
#include "engine/objects/path_view.h"
#include "engine/history/xygraph/hist_graph.h"
#include "engine/history/slider/hist_slider.h"
#include "engine/special/barcode/barcode_object.h"
#include "engine/special/funckey/fk_object.h"
#include "engine/special/gcode/editor_keys.h"
#include "engine/special/gcode/gcode_object.h"
#include "engine/special/gcode/gcode2_object.h"
#include "engine/history/tables/log_tables.h"

void RegisterObjectTypes() {
  RegisterBitObjects();
  RegisterClockDisplays();
  RegisterBarcodeObject();
  RegisterAlarmDisplayObject();
  RegisterGCodeEditorObject();
  RegisterGCodeEditor2Object();
  RegisterEditorKeysObject();
  RegisterScrollBarObject();
  RegisterTrendGraphObject();
  RegisterHistDataTableObject();
  RegisterHRadarChartObject();
  RegisterCtrlGraphObject();
  RegisterBasicShapes();
  RegisterTextTableObjects();
  RegisterPictureObjects();
  RegisterNumericObjects();
  RegisterTextObjects();
  RegisterKeypadKeys();
  RegisterScreenButtonObjects();
  RegisterIndirectWindowObject();
  RegisterGaugeObjects();
  RegisterDynShapes();
  RegisterDynPicture();
  RegisterFlowPicture();
  RegisterMessageDisplay();
  RegisterScrollButtons();
  RegisterSliderObject();
  RegisterMeterObject();
  RegisterLightRingObject();
  RegisterToggleSwitches();
  RegisterOptionLists();
  RegisterWordObjects();
  RegisterMultiActionObject();
  RegisterPlotObjects();
  RegisterMacroNumericEntry();
  RegisterRecipeSelector();
  RegisterPictureViewerObjects();
  RegisterRecipeTable();
  RegisterRecTabDisplay();
  RegisterTabControlObject();
  RegisterPathViewObject();
  RegisterFuncKeyObjects();
  RegisterHistGraphObject();
  RegisterHistSliderObject();
  RegisterDataLogTableObject();
  RegisterOpLogTableObject();
  RegisterStationTable();
  RegisterDropDownList();
}
