/*
 * Registers the fixture enum, records and components by name, so that content files can fill their
 * fields and bind calls to their methods. The last block supplies the names that the content check
 * compares with: known UI events, and the fields and operations whose text must be a UI event or
 * popup name.
 */
#include "tests/engine/content/fixture_types.h"

#include "engine/content/content_check.h"

// Content spells a mood by the text given here, so "Angy" matches neither entry and is rejected.
ENGINE_REGISTER_ENUM(FixtureMood, {"Calm", FixtureMood::Calm}, {"Angry", FixtureMood::Angry});
ENGINE_REGISTER_RECORD(FixtureRecord) { type.Field("level", &FixtureRecord::level).Field("where", &FixtureRecord::where); }
ENGINE_REGISTER_RECORD(FixtureDatabase) { type.Field("Characters", &FixtureDatabase::Characters); }
ENGINE_REGISTER_TYPE(FixturePart, engine::Component) {
  type.Field("owner", &FixturePart::owner)
      .Method("Hear", &FixturePart::Hear)
      .Method("Count", &FixturePart::Count)
      .Method("Send", &FixturePart::Send);
}
ENGINE_REGISTER_TYPE(FixtureHolder, engine::Component) {
  type.Field("child", &FixtureHolder::child)
      .Field("childPart", &FixtureHolder::childPart)
      .Field("outside", &FixtureHolder::outside)
      .Field("controller", &FixtureHolder::controller)
      .Field("icon", &FixtureHolder::icon)
      .Field("count", &FixtureHolder::count)
      .Field("speed", &FixtureHolder::speed)
      .Field("mood", &FixtureHolder::mood)
      .Field("tint", &FixtureHolder::tint)
      .Field("list", &FixtureHolder::list)
      .Field("records", &FixtureHolder::records)
      .Field("onClick", &FixtureHolder::onClick)
      .Field("external", &FixtureHolder::external)
      .Field("popup", &FixtureHolder::popup)
      .Field("uiEvent", &FixtureHolder::uiEvent);
}
ENGINE_REGISTER_CONTENT_NAMES(names) {
  names.AddUiEvents({"OnBtnLevel", "LevelWinAnimationFinished"});
  // This marks the argument of Send as a UI event name; Hear takes a string too but is not listed,
  // so its argument may be free text.
  names.AddUiEventOperation("FixturePart", "Send");
  names.AddUiEventField("FixtureHolder", "uiEvent");
  names.AddPopupField("FixtureHolder", "popup");
}
