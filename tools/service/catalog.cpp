#include "catalog.hpp"

#include <algorithm>

namespace quenlari::service {

namespace {

struct ProductText {
  std::string_view id;
  std::string_view name;
  std::string_view description;
  std::uint64_t builtin_price;  // the hub's built-in price
  std::uint64_t price;          // the default live price
};

// Names and descriptions as the hub has them built in; it shows its own texts anyway.
constexpr ProductText kProducts[] = {
    {"photo", "Фото", "Ретушь, цветокоррекция и работа со слоями.", 761, 790},
    {"vector", "Вектор", "Контуры, кривые и масштабируемые иллюстрации.", 761, 790},
    {"video", "Видео", "Монтаж кадров и звука на временной шкале.", 1068, 1090},
    {"library", "Фототека", "Отбор снимков и проявка цифровых негативов.", 761, 690},
    {"pdf", "PDF", "Чтение, объединение и организация страниц.", 458, 450},
    {"effects", "Эффекты", "Композиция, движение и визуальные эффекты.", 1068, 1090},
    {"animation", "Анимация", "Рисованная анимация и покадровая работа.", 761, 790},
    {"layout", "Макет", "Многостраничные издания и печатные макеты.", 761, 790},
    {"interface", "Интерфейсы", "Экраны, компоненты и прототипы.", 761, 690},
    {"textures", "Текстуры", "Роспись поверхностей трёхмерных объектов.", 1068, 990},
    {"materials", "Материалы", "Сборка материалов из связанных узлов.", 1068, 990},
    {"audio", "Звук", "Запись, монтаж и сведение звуковых дорожек.", 761, 690},
    {"text", "Текст", "Редактирование и форматирование текста.", 458, 390},
    {"slides", "Презентации", "Создание и показ презентаций.", 458, 390},
    {"cad", "Чертёж", "Точная геометрия, размеры и технические чертежи.", 1068, 1190},
    {"sheets", "Таблицы", "Расчёты, формулы и анализ данных.", 458, 390},
};

constexpr std::string_view kBundleName = "Весь Quenlari";

// Every count from 2 to 16, so own sets of any size can be priced.
const Discounts kFullDiscounts = {{2, 5},   {3, 10},  {4, 10},  {5, 15},  {6, 15},  {7, 20},  {8, 20}, {9, 25},
                                  {10, 25}, {11, 25}, {12, 30}, {13, 30}, {14, 30}, {15, 30}, {16, 30}};

// Prices worked out from the default prices and kFullDiscounts: the smaller of the quantity
// price and the set's own figure. The service's tests recompute them.
std::vector<Preset> default_offers() {
  return {
      {"Фото и Фототека", {"library", "photo"}, 1290, PresetMode::price, 1290},
      {"Дизайн и вёрстка", {"interface", "layout", "photo", "vector"}, 2295, PresetMode::percent, 25},
      {"Видеостудия", {"audio", "effects", "video"}, 2009, PresetMode::percent, 30},
      {"Офис", {"pdf", "sheets", "slides", "text"}, 990, PresetMode::price, 990},
      // Its own figure (5 %) is dearer than the quantity price, so the quantity price stands.
      {"3D и чертежи", {"cad", "materials", "textures"}, 2853, PresetMode::percent, 5},
  };
}

Catalog products_with(std::uint64_t ProductText::* price, std::uint64_t rise) {
  Catalog catalog;
  for (const auto& text : kProducts) {
    catalog.products.push_back(
        {std::string(text.id), std::string(text.name), text.*price + rise, std::string(text.description)});
  }
  catalog.bundle = {std::string(kBundleId), std::string(kBundleName), 0, {}};
  return catalog;
}

}  // namespace

const Product* Catalog::find(std::string_view id) const {
  const auto it = std::find_if(products.begin(), products.end(), [&](const Product& p) { return p.id == id; });
  return it == products.end() ? nullptr : &*it;
}

const std::vector<std::string>& product_ids() {
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> list;
    for (const auto& text : kProducts) list.emplace_back(text.id);
    return list;
  }();
  return ids;
}

std::vector<std::string> catalog_set_names() { return {"default", "no-offers", "raised", "builtin-like"}; }

std::optional<Catalog> catalog_set(std::string_view name) {
  if (name == "default" || name == "no-offers") {
    Catalog catalog = products_with(&ProductText::price, 0);
    catalog.bundle.price = 7490;
    catalog.discounts = kFullDiscounts;
    if (name == "default") catalog.offers = default_offers();
    return catalog;
  }
  if (name == "raised") {
    // Every price 100 roubles up: requests priced against "default" get price_changed.
    Catalog catalog = products_with(&ProductText::price, 100);
    catalog.bundle.price = 7990;
    catalog.discounts = kFullDiscounts;
    return catalog;
  }
  if (name == "builtin-like") {
    // The hub's built-in prices and discounts: own sets stop at three programs.
    Catalog catalog = products_with(&ProductText::builtin_price, 0);
    catalog.bundle.price = 9999;
    catalog.discounts = Discounts{{2, 0}, {3, 20}};
    return catalog;
  }
  return std::nullopt;
}

nlohmann::json catalog_json(const Catalog& catalog) {
  using nlohmann::json;
  auto product_json = [](const Product& p) {
    json j = {{"id", p.id}, {"name", p.name}, {"price", p.price}};
    if (!p.description.empty()) j["description"] = p.description;
    return j;
  };
  json doc = json::object();
  json products = json::array();
  for (const auto& p : catalog.products) products.push_back(product_json(p));
  doc["products"] = std::move(products);
  doc["bundle"] = product_json(catalog.bundle);
  if (catalog.discounts) {
    json discounts = json::object();
    for (const auto& [count, percent] : *catalog.discounts) discounts[std::to_string(count)] = percent;
    doc["discounts"] = std::move(discounts);
  }
  json offers = json::array();
  for (const auto& offer : catalog.offers) {
    offers.push_back({{"name", offer.name},
                      {"products", offer.products},
                      {"price", offer.price},
                      {"mode", offer.mode == PresetMode::percent ? "percent" : "price"},
                      {"value", offer.value}});
  }
  doc["offers"] = std::move(offers);
  return doc;
}

}  // namespace quenlari::service
