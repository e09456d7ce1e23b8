/*
 * Gives the skin readers named constants for the fixed words of a skin, grouped in namespaces
 * under SkinKw, and declares the function that turns the TextFormat words into drawing flags.
 * Element and attribute names start with a capital letter, while the kVal constants hold
 * lower-case words, digits or signs. The constants are inline, so the sources that include the
 * header share one object per word. They are plain pointers: == between two of them compares
 * addresses, so a text comparison needs a wide string or view on one side.
 */
#pragma once
// The fixed words of the skin format: element, attribute and value names that
// the skin readers compare with what a skin holds. Stored with their case;
// a word that several readers use with different meanings has a text of its
// own in each reader's group.

#include "platform/core/WinTypes.h"

#include <string_view>

namespace SkinKw {

// Skin description and skin catalogue.
namespace Catalogue {
// Using-directives for two groups at once make a name found in both ambiguous, for example
// kSkinWindow from Window and Controls; qualify such names with their group.
inline constexpr const wchar_t* kYXSkin = L"YXSkin";
inline constexpr const wchar_t* kSkinInfo = L"SkinInfo";
// SkinName and SkinFileName are separate from the Name and FileName of the Definitions group. They
// end in the same letters, so a search for the short word would also find the long one; compare
// whole names.
inline constexpr const wchar_t* kSkinName = L"SkinName";
inline constexpr const wchar_t* kSkinFileName = L"SkinFileName";
inline constexpr const wchar_t* kSkinVersion = L"SkinVersion";
inline constexpr const wchar_t* kAuthor = L"Author";
inline constexpr const wchar_t* kLastUpdate = L"LastUpdate";
inline constexpr const wchar_t* kDescription = L"Description";
} // namespace Catalogue

// Skin window element, its sections and attributes.
namespace Window {
// Controls has the same text under the same constant name. The two are independent objects, so
// changing the spelling of the element means changing both, or one reader would know the window
// and the other would not.
inline constexpr const wchar_t* kSkinWindow = L"SkinWindow";
inline constexpr const wchar_t* kPreDefine = L"PreDefine";
inline constexpr const wchar_t* kRegionDefine = L"RegionDefine";
inline constexpr const wchar_t* kPostDefine = L"PostDefine";
inline constexpr const wchar_t* kControlDefine = L"ControlDefine";
// ListBox repeats BkgndImage, and BkgndColor is repeated in Tooltip, Browser, Edit and MainWindow.
// A change here reaches none of those copies.
inline constexpr const wchar_t* kBkgndImage = L"BkgndImage";
inline constexpr const wchar_t* kBkgndColor = L"BkgndColor";
inline constexpr const wchar_t* kBkgndType = L"BkgndType";
inline constexpr const wchar_t* kResizeBorder = L"ResizeBorder";
inline constexpr const wchar_t* kClientCaption = L"ClientCaption";
inline constexpr const wchar_t* kDraggable = L"Draggable";
inline constexpr const wchar_t* kActAsControl = L"ActAsControl";
inline constexpr const wchar_t* kPopupWindow = L"PopupWindow";
inline constexpr const wchar_t* kMoveParent = L"MoveParent";
// One word of its own, next to the MinSize of Base and the MinSize and MaxSize pair of MainWindow.
// It contains MaxSize as its tail but not MinSize, so a substring search would confuse it with one
// of them and not with the other.
inline constexpr const wchar_t* kMinMaxSize = L"MinMaxSize";
inline constexpr const wchar_t* kEnableDblClk = L"EnableDblClk";
inline constexpr const wchar_t* kInitShow = L"InitShow";
inline constexpr const wchar_t* kInitLeft = L"InitLeft";
inline constexpr const wchar_t* kInitTop = L"InitTop";
// Base has its own Debug word for controls; this one belongs to the window element.
inline constexpr const wchar_t* kDebug = L"Debug";
inline constexpr const wchar_t* kWidth = L"Width";
inline constexpr const wchar_t* kHeight = L"Height";
// These words also occur as image types in other groups, but the sets differ: this one has neither
// fillframe nor stretchframe, so a word accepted for a control is not thereby a word of the window
// group.
inline constexpr const wchar_t* kValTile = L"tile";
inline constexpr const wchar_t* kValStretch = L"stretch";
inline constexpr const wchar_t* kValFrame = L"frame";
inline constexpr const wchar_t* kValNone = L"none";
// The texts true and 1 are two separate constants, so a reader that is to accept both spellings
// has to compare twice. With case kept, True equals neither of them.
inline constexpr const wchar_t* kValTrue = L"true";
inline constexpr const wchar_t* kVal1 = L"1";
} // namespace Window

// Definition sections.
namespace Definitions {
// Font is also stored in FontDef and in Controls. The three copies have to keep the same spelling
// as long as they are to match the same element in a skin.
inline constexpr const wchar_t* kFont = L"Font";
inline constexpr const wchar_t* kImageFont = L"ImageFont";
inline constexpr const wchar_t* kCursor = L"Cursor";
// Image is contained in ImageFont and in ColorThemeLockImage, and ColorTheme begins the latter.
// Only a comparison of the whole name tells these elements apart, whatever order they are tested
// in.
inline constexpr const wchar_t* kImage = L"Image";
inline constexpr const wchar_t* kColorThemeLockImage = L"ColorThemeLockImage";
// Neither of the two words contains the other, because Window stands in the middle of the longer
// one; they still need a test each.
inline constexpr const wchar_t* kDefineControlID = L"DefineControlID";
inline constexpr const wchar_t* kDefineWindowControlID = L"DefineWindowControlID";
inline constexpr const wchar_t* kDoScript = L"DoScript";
inline constexpr const wchar_t* kColorTheme = L"ColorTheme";
inline constexpr const wchar_t* kCMD = L"CMD";
inline constexpr const wchar_t* kCID = L"CID";
inline constexpr const wchar_t* kID = L"ID";
// Despite its first letters this is not one of the kVal constants: it holds the name Value, with a
// capital, and not something an attribute is set to.
inline constexpr const wchar_t* kValue = L"Value";
// Name is the tail of FontName, CursorName and FileName, so a search by ending would take any of
// these three for it.
inline constexpr const wchar_t* kName = L"Name";
inline constexpr const wchar_t* kFontName = L"FontName";
inline constexpr const wchar_t* kText = L"Text";
inline constexpr const wchar_t* kCursorName = L"CursorName";
inline constexpr const wchar_t* kFileName = L"FileName";
inline constexpr const wchar_t* kPredefinedCursor = L"PredefinedCursor";
} // namespace Definitions

// Font definition.
namespace FontDef {
inline constexpr const wchar_t* kFont = L"Font";
// FaceName and FontName are distinct words, and this group has both. The Tooltip group has
// FaceName but no FontName, so code shared between the two readers cannot rely on the second.
inline constexpr const wchar_t* kFaceName = L"FaceName";
inline constexpr const wchar_t* kFontName = L"FontName";
inline constexpr const wchar_t* kSize = L"Size";
// The style words are independent attributes, each with a name of its own. Tooltip adds Italic to
// the three found here.
inline constexpr const wchar_t* kBold = L"Bold";
inline constexpr const wchar_t* kUnderline = L"Underline";
inline constexpr const wchar_t* kStrikeout = L"Strikeout";
inline constexpr const wchar_t* kDefaultGUIFont = L"DefaultGUIFont";
inline constexpr const wchar_t* kValTrue = L"true";
inline constexpr const wchar_t* kVal1 = L"1";
// A single character, stored as a text like the other words so that it can be used in the same
// comparisons. Tooltip and Script hold equal copies.
inline constexpr const wchar_t* kValDollar = L"$";
} // namespace FontDef

// Tooltip window definition.
namespace Tooltip {
// The element name begins with the same letters as the Tooltip attribute in Base. A prefix test
// for the attribute would therefore also accept this element.
inline constexpr const wchar_t* kTooltipWindow = L"TooltipWindow";
inline constexpr const wchar_t* kFaceName = L"FaceName";
inline constexpr const wchar_t* kSize = L"Size";
inline constexpr const wchar_t* kBold = L"Bold";
inline constexpr const wchar_t* kItalic = L"Italic";
inline constexpr const wchar_t* kUnderline = L"Underline";
inline constexpr const wchar_t* kStrikeout = L"Strikeout";
// Color is the tail of BorderColor and BkgndColor. The three are different attributes, so the
// exact name has to be matched.
inline constexpr const wchar_t* kColor = L"Color";
inline constexpr const wchar_t* kBorderColor = L"BorderColor";
inline constexpr const wchar_t* kBkgndColor = L"BkgndColor";
inline constexpr const wchar_t* kValTrue = L"true";
inline constexpr const wchar_t* kVal1 = L"1";
inline constexpr const wchar_t* kValDollar = L"$";
} // namespace Tooltip

// Control elements and the attributes the control factory reads.
namespace Controls {
// Element names are matched as a whole for a reason: SplitterControl is the tail of
// XSplitterControl, and ButtonControl is the tail of PopupMenuButtonControl. A test by ending
// would choose the shorter kind for the longer element.
inline constexpr const wchar_t* kStaticControl = L"StaticControl";
inline constexpr const wchar_t* kStaticFadeControl = L"StaticFadeControl";
inline constexpr const wchar_t* kSplitterControl = L"SplitterControl";
inline constexpr const wchar_t* kXSplitterControl = L"XSplitterControl";
inline constexpr const wchar_t* kButtonControl = L"ButtonControl";
inline constexpr const wchar_t* kPopupMenuButtonControl = L"PopupMenuButtonControl";
inline constexpr const wchar_t* kWindowControl = L"WindowControl";
inline constexpr const wchar_t* kSliderControl = L"SliderControl";
inline constexpr const wchar_t* kListBoxControl = L"ListBoxControl";
inline constexpr const wchar_t* kMarqueeControl = L"MarqueeControl";
inline constexpr const wchar_t* kBrowserControl = L"BrowserControl";
inline constexpr const wchar_t* kFlashControl = L"FlashControl";
inline constexpr const wchar_t* kRatingControl = L"RatingControl";
inline constexpr const wchar_t* kToggleControl = L"ToggleControl";
inline constexpr const wchar_t* kEditControl = L"EditControl";
// The one element word here that has neither Control nor Window in it. Region::kRgn holds the same
// text, so both must change together if the element is ever renamed.
inline constexpr const wchar_t* kRgn = L"Rgn";
inline constexpr const wchar_t* kImageFrameControl = L"ImageFrameControl";
// PageContainerControl does not contain PageControl, since Container stands between the two parts,
// but both begin with Page; a prefix of four letters is not enough to tell them apart.
inline constexpr const wchar_t* kPageContainerControl = L"PageContainerControl";
inline constexpr const wchar_t* kPageControl = L"PageControl";
inline constexpr const wchar_t* kStaticMouseOverControl = L"StaticMouseOverControl";
inline constexpr const wchar_t* kSkinWindow = L"SkinWindow";
inline constexpr const wchar_t* kFont = L"Font";
// The short words overlap: CMD is the tail of RCMD, CID begins CID2, and ID lies inside both CID
// and CID2. Looking for one of them as a part of an attribute name would give false matches.
inline constexpr const wchar_t* kCMD = L"CMD";
inline constexpr const wchar_t* kRCMD = L"RCMD";
inline constexpr const wchar_t* kCID = L"CID";
inline constexpr const wchar_t* kCID2 = L"CID2";
inline constexpr const wchar_t* kID = L"ID";
inline constexpr const wchar_t* kID2 = L"ID2";
} // namespace Controls

// Regions: the region definition and the region control.
namespace Region {
// The definition element ends in the text of the control element Rgn. They are two elements, so
// neither may be tested by its ending.
inline constexpr const wchar_t* kSetWindowRgn = L"SetWindowRgn";
inline constexpr const wchar_t* kRgn = L"Rgn";
inline constexpr const wchar_t* kType = L"Type";
inline constexpr const wchar_t* kParam = L"Param";
inline constexpr const wchar_t* kMode = L"Mode";
// The word rect is contained in roundrect. A substring test for rect made first would take a
// rounded shape for a plain one, while an equality test works in either order. Placement has Rect
// with a capital, which is an attribute name and not this value.
inline constexpr const wchar_t* kValRect = L"rect";
inline constexpr const wchar_t* kValEllipse = L"ellipse";
inline constexpr const wchar_t* kValRoundrect = L"roundrect";
inline constexpr const wchar_t* kValBitmap = L"bitmap";
inline constexpr const wchar_t* kValNone = L"none";
// The combining words have the same trap: or is the tail of xor. With equality xor matches just
// its own constant; with a substring search it would match both.
inline constexpr const wchar_t* kValAnd = L"and";
inline constexpr const wchar_t* kValCopy = L"copy";
inline constexpr const wchar_t* kValDiff = L"diff";
inline constexpr const wchar_t* kValOr = L"or";
inline constexpr const wchar_t* kValXor = L"xor";
} // namespace Region

// Attributes of every control.
namespace Base {
// These names are apart from the groups of the single controls, so a new attribute of one kind of
// control belongs in that control's group and not here.
inline constexpr const wchar_t* kAlpha = L"Alpha";
inline constexpr const wchar_t* kTooltip = L"Tooltip";
// InnerGaps ends in the Gaps of Placement. They are separate attributes, and a control may be
// described with both, so one must not be read as the other.
inline constexpr const wchar_t* kInnerGaps = L"InnerGaps";
inline constexpr const wchar_t* kMinSize = L"MinSize";
inline constexpr const wchar_t* kUseYDT = L"UseYDT";
inline constexpr const wchar_t* kNcHitTest = L"NcHitTest";
inline constexpr const wchar_t* kShow = L"Show";
inline constexpr const wchar_t* kEnable = L"Enable";
inline constexpr const wchar_t* kDebug = L"Debug";
inline constexpr const wchar_t* kControlData = L"ControlData";
inline constexpr const wchar_t* kCursorName = L"CursorName";
// This is the one group that stores false next to true and 1. There is no constant for 0, so a
// reader that is to know 0 as a word needs a new one.
inline constexpr const wchar_t* kValTrue = L"true";
inline constexpr const wchar_t* kValFalse = L"false";
inline constexpr const wchar_t* kVal1 = L"1";
} // namespace Base

// Placement of every control.
namespace Placement {
// Names and values in this group differ in case alone for the four sides: Left is an attribute,
// left is something an attribute holds. A comparison that ignores case would no longer keep the
// two apart.
inline constexpr const wchar_t* kAlign = L"Align";
inline constexpr const wchar_t* kRect = L"Rect";
inline constexpr const wchar_t* kLeft = L"Left";
inline constexpr const wchar_t* kRight = L"Right";
inline constexpr const wchar_t* kTop = L"Top";
inline constexpr const wchar_t* kBottom = L"Bottom";
inline constexpr const wchar_t* kWidth = L"Width";
inline constexpr const wchar_t* kHeight = L"Height";
inline constexpr const wchar_t* kGaps = L"Gaps";
inline constexpr const wchar_t* kValNone = L"none";
// The single sides are parts of the corner words: lefttop contains both left and top. An equality
// test keeps them apart; a substring search for left would also hit lefttop and leftbottom.
inline constexpr const wchar_t* kValLeft = L"left";
inline constexpr const wchar_t* kValTop = L"top";
inline constexpr const wchar_t* kValRight = L"right";
inline constexpr const wchar_t* kValBottom = L"bottom";
inline constexpr const wchar_t* kValNomove = L"nomove";
inline constexpr const wchar_t* kValClient = L"client";
inline constexpr const wchar_t* kValPopup = L"popup";
// The corner words put the horizontal side first and have no separator, so topleft or "left top"
// equals none of them.
inline constexpr const wchar_t* kValLefttop = L"lefttop";
inline constexpr const wchar_t* kValRighttop = L"righttop";
inline constexpr const wchar_t* kValRightbottom = L"rightbottom";
inline constexpr const wchar_t* kValLeftbottom = L"leftbottom";
// This is also the tail of hcenter and vcenter in TextFormat. The reverse does not hold: center
// alone contains neither of them, so as a text align value it adds no flag.
inline constexpr const wchar_t* kValCenter = L"center";
} // namespace Placement

// Size of the button, slider, static, fading static, region, rating, toggle and page controls.
namespace Size {
// Width, Height, Align and the four sides repeat the texts of Placement. The copies let this
// reader's words be changed apart from the placement words, at the price that a general renaming
// has to be made in both groups.
inline constexpr const wchar_t* kWidth = L"Width";
inline constexpr const wchar_t* kHeight = L"Height";
inline constexpr const wchar_t* kAlign = L"Align";
inline constexpr const wchar_t* kLeft = L"Left";
inline constexpr const wchar_t* kTop = L"Top";
inline constexpr const wchar_t* kRight = L"Right";
inline constexpr const wchar_t* kBottom = L"Bottom";
// The one value word of the group, and one that no other group has; the attribute names above it
// all have twins in Placement.
inline constexpr const wchar_t* kValAutosize = L"autosize";
} // namespace Size

// Button.
namespace Button {
inline constexpr const wchar_t* kButtonControlType = L"ButtonControlType";
inline constexpr const wchar_t* kImage = L"Image";
inline constexpr const wchar_t* kImageType = L"ImageType";
inline constexpr const wchar_t* kSplit = L"Split";
inline constexpr const wchar_t* kFontName = L"FontName";
// The first text has no number and the later ones count from 2, so there is no Text1. The
// numbering ends at 4 here, at 5 in Marquee and at 6 in Static and StaticFade; a loop over the
// names needs the limit of its own group.
inline constexpr const wchar_t* kText = L"Text";
inline constexpr const wchar_t* kText2 = L"Text2";
inline constexpr const wchar_t* kText3 = L"Text3";
inline constexpr const wchar_t* kText4 = L"Text4";
inline constexpr const wchar_t* kControlColor = L"ControlColor";
// The numbered colours are not a full run: after FontColor and FontColor2 comes FontColor5. Each
// has a shadow colour with the same number, so a new colour should be added as a pair to keep that
// pattern.
inline constexpr const wchar_t* kFontColor = L"FontColor";
inline constexpr const wchar_t* kFontShadowColor = L"FontShadowColor";
inline constexpr const wchar_t* kFontColor2 = L"FontColor2";
inline constexpr const wchar_t* kFontShadowColor2 = L"FontShadowColor2";
inline constexpr const wchar_t* kFontColor5 = L"FontColor5";
inline constexpr const wchar_t* kFontShadowColor5 = L"FontShadowColor5";
inline constexpr const wchar_t* kTextAlign = L"TextAlign";
inline constexpr const wchar_t* kOnEvent = L"OnEvent";
inline constexpr const wchar_t* kDefaultImageNum = L"DefaultImageNum";
// The frame words here are fillframe and stretchframe, without a plain frame. Since bitmap is the
// tail of framebitmap, a button type must be compared as a whole.
inline constexpr const wchar_t* kValFillframe = L"fillframe";
inline constexpr const wchar_t* kValStretchframe = L"stretchframe";
inline constexpr const wchar_t* kValBitmap = L"bitmap";
inline constexpr const wchar_t* kValFramebitmap = L"framebitmap";
inline constexpr const wchar_t* kValColor = L"color";
inline constexpr const wchar_t* kValTransparent = L"transparent";
// The numbers are stored as texts and compared as such: "01" or " 1" would not equal "1". A reader
// that converts the attribute to an integer first does not need them.
inline constexpr const wchar_t* kVal1 = L"1";
inline constexpr const wchar_t* kVal2 = L"2";
inline constexpr const wchar_t* kVal3 = L"3";
inline constexpr const wchar_t* kVal4 = L"4";
inline constexpr const wchar_t* kVal5 = L"5";
// The minus sign cannot be part of an identifier, so the name spells it out while the text keeps
// it.
inline constexpr const wchar_t* kValMinus3 = L"-3";
} // namespace Button

// Static; the page container reads StaticControlType too.
namespace Static {
// MouseOver repeats this name. StaticFade and ImageFrame use StaticFadeControlType instead, which
// does not contain this word, so a skin has to give each kind its own attribute.
inline constexpr const wchar_t* kStaticControlType = L"StaticControlType";
inline constexpr const wchar_t* kImage = L"Image";
inline constexpr const wchar_t* kImageType = L"ImageType";
inline constexpr const wchar_t* kFontName = L"FontName";
inline constexpr const wchar_t* kText = L"Text";
inline constexpr const wchar_t* kText2 = L"Text2";
inline constexpr const wchar_t* kText3 = L"Text3";
inline constexpr const wchar_t* kText4 = L"Text4";
inline constexpr const wchar_t* kText5 = L"Text5";
inline constexpr const wchar_t* kText6 = L"Text6";
inline constexpr const wchar_t* kControlColor = L"ControlColor";
inline constexpr const wchar_t* kFontColor = L"FontColor";
inline constexpr const wchar_t* kFontShadowColor = L"FontShadowColor";
inline constexpr const wchar_t* kTextAlign = L"TextAlign";
inline constexpr const wchar_t* kOnEvent = L"OnEvent";
inline constexpr const wchar_t* kDefaultImageNum = L"DefaultImageNum";
inline constexpr const wchar_t* kNotifyClick = L"NotifyClick";
inline constexpr const wchar_t* kAniSplit = L"AniSplit";
// AniDelay and AnimDelay are two spellings that differ by one letter, and both are stored. Neither
// contains the other, so a reader that is to understand both must ask for each. AniSplit has no
// such second form.
inline constexpr const wchar_t* kAniDelay = L"AniDelay";
inline constexpr const wchar_t* kAnimDelay = L"AnimDelay";
inline constexpr const wchar_t* kValTile = L"tile";
inline constexpr const wchar_t* kValStretch = L"stretch";
// The word frame is the tail of fillframe, stretchframe, hframe and vframe, and animation is the
// tail of the two longer animation words. Testing for the short word by substring would hide the
// special cases behind the general one.
inline constexpr const wchar_t* kValFrame = L"frame";
inline constexpr const wchar_t* kValFillframe = L"fillframe";
inline constexpr const wchar_t* kValStretchframe = L"stretchframe";
inline constexpr const wchar_t* kValHframe = L"hframe";
inline constexpr const wchar_t* kValVframe = L"vframe";
inline constexpr const wchar_t* kValAnimation = L"animation";
inline constexpr const wchar_t* kValStretchanimation = L"stretchanimation";
inline constexpr const wchar_t* kValTileanimation = L"tileanimation";
inline constexpr const wchar_t* kValRatio = L"ratio";
inline constexpr const wchar_t* kValNone = L"none";
inline constexpr const wchar_t* kValBitmap = L"bitmap";
inline constexpr const wchar_t* kValColor = L"color";
inline constexpr const wchar_t* kValTransparent = L"transparent";
} // namespace Static

// Fading static.
namespace StaticFade {
// Most words equal those of Static, but the groups are not interchangeable: this one adds the fade
// attributes and rationofill, and it lacks stretchframe. Check both groups when a word is added
// for static controls.
inline constexpr const wchar_t* kImage = L"Image";
inline constexpr const wchar_t* kImageType = L"ImageType";
inline constexpr const wchar_t* kFontName = L"FontName";
inline constexpr const wchar_t* kText = L"Text";
inline constexpr const wchar_t* kText2 = L"Text2";
inline constexpr const wchar_t* kText3 = L"Text3";
inline constexpr const wchar_t* kText4 = L"Text4";
inline constexpr const wchar_t* kText5 = L"Text5";
inline constexpr const wchar_t* kText6 = L"Text6";
inline constexpr const wchar_t* kControlColor = L"ControlColor";
inline constexpr const wchar_t* kFontColor = L"FontColor";
inline constexpr const wchar_t* kFontShadowColor = L"FontShadowColor";
inline constexpr const wchar_t* kTextAlign = L"TextAlign";
inline constexpr const wchar_t* kOnEvent = L"OnEvent";
inline constexpr const wchar_t* kDefaultImageNum = L"DefaultImageNum";
inline constexpr const wchar_t* kNotifyClick = L"NotifyClick";
inline constexpr const wchar_t* kAniSplit = L"AniSplit";
inline constexpr const wchar_t* kAniDelay = L"AniDelay";
inline constexpr const wchar_t* kAnimDelay = L"AnimDelay";
inline constexpr const wchar_t* kStaticFadeControlType = L"StaticFadeControlType";
// FadeDelay and FadeAmount are repeated in MouseOver, whose type attribute is nevertheless
// StaticControlType and not the fading one.
inline constexpr const wchar_t* kFadeDelay = L"FadeDelay";
inline constexpr const wchar_t* kFadeAmount = L"FadeAmount";
inline constexpr const wchar_t* kValTile = L"tile";
inline constexpr const wchar_t* kValStretch = L"stretch";
inline constexpr const wchar_t* kValFrame = L"frame";
inline constexpr const wchar_t* kValFillframe = L"fillframe";
inline constexpr const wchar_t* kValHframe = L"hframe";
inline constexpr const wchar_t* kValVframe = L"vframe";
inline constexpr const wchar_t* kValAnimation = L"animation";
inline constexpr const wchar_t* kValStretchanimation = L"stretchanimation";
inline constexpr const wchar_t* kValTileanimation = L"tileanimation";
inline constexpr const wchar_t* kValRatio = L"ratio";
inline constexpr const wchar_t* kValNone = L"none";
// Begins with the whole word ratio, so a prefix test for ratio would take this value too and lose
// the difference.
inline constexpr const wchar_t* kValRationofill = L"rationofill";
inline constexpr const wchar_t* kValBitmap = L"bitmap";
inline constexpr const wchar_t* kValColor = L"color";
inline constexpr const wchar_t* kValTransparent = L"transparent";
} // namespace StaticFade

// Mouse-over static.
namespace MouseOver {
inline constexpr const wchar_t* kStaticControlType = L"StaticControlType";
inline constexpr const wchar_t* kFadeDelay = L"FadeDelay";
inline constexpr const wchar_t* kFadeAmount = L"FadeAmount";
} // namespace MouseOver

// Image frame.
namespace ImageFrame {
// The type attribute has the same text as in StaticFade, so a skin writes it alike for both kinds
// of control.
inline constexpr const wchar_t* kStaticFadeControlType = L"StaticFadeControlType";
inline constexpr const wchar_t* kReflectEffect = L"ReflectEffect";
// The numbering follows the texts of the other controls: the first image has no number and the
// second has 2.
inline constexpr const wchar_t* kOverlapImage = L"OverlapImage";
inline constexpr const wchar_t* kOverlapImage2 = L"OverlapImage2";
inline constexpr const wchar_t* kReflectDistance = L"ReflectDistance";
inline constexpr const wchar_t* kValBitmap = L"bitmap";
inline constexpr const wchar_t* kValTrue = L"true";
inline constexpr const wchar_t* kVal1 = L"1";
} // namespace ImageFrame

// Slider.
namespace Slider {
inline constexpr const wchar_t* kOrientation = L"Orientation";
inline constexpr const wchar_t* kSliderType = L"SliderType";
inline constexpr const wchar_t* kKnobType = L"KnobType";
inline constexpr const wchar_t* kScrollBar = L"ScrollBar";
inline constexpr const wchar_t* kFontColor = L"FontColor";
inline constexpr const wchar_t* kTextAlign = L"TextAlign";
inline constexpr const wchar_t* kImageEdgeNoFill = L"ImageEdgeNoFill";
// Lower case marks this as a value of the slider. Marquee has Vertical with a capital, which is
// the name of an attribute there.
inline constexpr const wchar_t* kValVertical = L"vertical";
inline constexpr const wchar_t* kValHorizontal = L"horizontal";
inline constexpr const wchar_t* kValFillempty = L"fillempty";
inline constexpr const wchar_t* kValKnobonly = L"knobonly";
inline constexpr const wchar_t* kValFixed = L"fixed";
inline constexpr const wchar_t* kValVariable = L"variable";
inline constexpr const wchar_t* kValTrue = L"true";
inline constexpr const wchar_t* kVal1 = L"1";
} // namespace Slider

// List box.
namespace ListBox {
inline constexpr const wchar_t* kBkgndImage = L"BkgndImage";
inline constexpr const wchar_t* kImageType = L"ImageType";
inline constexpr const wchar_t* kFontName = L"FontName";
// Each of the three text colours has a background partner that is the same name with Bk added. The
// text colour is thus a prefix of its partner, and a prefix test would mix them up.
inline constexpr const wchar_t* kClrDefaultText = L"ClrDefaultText";
inline constexpr const wchar_t* kClrDefaultTextBk = L"ClrDefaultTextBk";
inline constexpr const wchar_t* kClrSelText = L"ClrSelText";
inline constexpr const wchar_t* kClrSelTextBk = L"ClrSelTextBk";
inline constexpr const wchar_t* kClrCurText = L"ClrCurText";
inline constexpr const wchar_t* kClrCurTextBk = L"ClrCurTextBk";
inline constexpr const wchar_t* kItemHeight = L"ItemHeight";
inline constexpr const wchar_t* kFrameImage = L"FrameImage";
inline constexpr const wchar_t* kSliderControlID = L"SliderControlID";
inline constexpr const wchar_t* kStyle = L"Style";
// Column begins ColumnHeader, which in turn begins ColumnHeaderID. When names are tested by their
// beginning, the longest has to come first; equality has no such order.
inline constexpr const wchar_t* kColumnHeader = L"ColumnHeader";
inline constexpr const wchar_t* kColumnHeaderID = L"ColumnHeaderID";
inline constexpr const wchar_t* kColumn = L"Column";
// The four frame names build on one another: ItemFrame is the tail of the other three, and
// SelItemFrame is also the tail of CurSelItemFrame.
inline constexpr const wchar_t* kItemFrame = L"ItemFrame";
inline constexpr const wchar_t* kSelItemFrame = L"SelItemFrame";
inline constexpr const wchar_t* kCurItemFrame = L"CurItemFrame";
inline constexpr const wchar_t* kCurSelItemFrame = L"CurSelItemFrame";
// The word multiselect is contained in ezmultiselect. If a style value is searched for words, as
// the text align value is, the longer word also triggers the shorter one.
inline constexpr const wchar_t* kValMultiselect = L"multiselect";
// Two different texts, dragenable and draggable; neither contains the other, so each needs a test
// of its own. Window has Draggable with a capital, as an attribute name.
inline constexpr const wchar_t* kValDragenable = L"dragenable";
inline constexpr const wchar_t* kValDraggable = L"draggable";
inline constexpr const wchar_t* kValEzmultiselect = L"ezmultiselect";
inline constexpr const wchar_t* kValTile = L"tile";
inline constexpr const wchar_t* kValStretch = L"stretch";
inline constexpr const wchar_t* kValNone = L"none";
inline constexpr const wchar_t* kValTrue = L"true";
inline constexpr const wchar_t* kVal1 = L"1";
} // namespace ListBox

// Marquee.
namespace Marquee {
inline constexpr const wchar_t* kFontName = L"FontName";
inline constexpr const wchar_t* kFontColor = L"FontColor";
inline constexpr const wchar_t* kFontShadowColor = L"FontShadowColor";
inline constexpr const wchar_t* kNotifyClick = L"NotifyClick";
inline constexpr const wchar_t* kText = L"Text";
inline constexpr const wchar_t* kText2 = L"Text2";
inline constexpr const wchar_t* kText3 = L"Text3";
inline constexpr const wchar_t* kText4 = L"Text4";
inline constexpr const wchar_t* kText5 = L"Text5";
inline constexpr const wchar_t* kBehavior = L"Behavior";
inline constexpr const wchar_t* kDirection = L"Direction";
inline constexpr const wchar_t* kScrollDelay = L"ScrollDelay";
inline constexpr const wchar_t* kScrollAmount = L"ScrollAmount";
// These two names begin with Alternate and Scroll, like the behaviour values below, but with a
// capital; they are attributes of their own and not further values.
inline constexpr const wchar_t* kAlternateWhenLargeText = L"AlternateWhenLargeText";
inline constexpr const wchar_t* kScrollWhenLargeText = L"ScrollWhenLargeText";
inline constexpr const wchar_t* kVertical = L"Vertical";
inline constexpr const wchar_t* kValScroll = L"scroll";
inline constexpr const wchar_t* kValAlternate = L"alternate";
// The four directions are complete here, while PopupMenuButton keeps its own copies of up and down
// alone.
inline constexpr const wchar_t* kValLeft = L"left";
inline constexpr const wchar_t* kValRight = L"right";
inline constexpr const wchar_t* kValUp = L"up";
inline constexpr const wchar_t* kValDown = L"down";
inline constexpr const wchar_t* kValTrue = L"true";
inline constexpr const wchar_t* kVal1 = L"1";
} // namespace Marquee

// Pop-up menu button.
namespace PopupMenuButton {
inline constexpr const wchar_t* kMenuID = L"MenuID";
inline constexpr const wchar_t* kSubMenu = L"SubMenu";
inline constexpr const wchar_t* kMenuPosition = L"MenuPosition";
// Equal in text to the marquee's words but held apart, so one control's vocabulary can grow
// without touching the other's.
inline constexpr const wchar_t* kValUp = L"up";
inline constexpr const wchar_t* kValDown = L"down";
} // namespace PopupMenuButton

// Splitter.
namespace Splitter {
inline constexpr const wchar_t* kAssociateControl = L"AssociateControl";
} // namespace Splitter

// Cross splitter.
namespace CrossSplitter {
inline constexpr const wchar_t* kType = L"Type";
// The longer names extend the shorter ones below: ControlL begins ControlLT and ControlLB, and
// ControlR begins ControlRT and ControlRB. An equality test is needed to keep the eight apart.
inline constexpr const wchar_t* kControlLT = L"ControlLT";
inline constexpr const wchar_t* kControlRT = L"ControlRT";
inline constexpr const wchar_t* kControlLB = L"ControlLB";
inline constexpr const wchar_t* kControlRB = L"ControlRB";
inline constexpr const wchar_t* kControlL = L"ControlL";
inline constexpr const wchar_t* kControlR = L"ControlR";
inline constexpr const wchar_t* kControlT = L"ControlT";
inline constexpr const wchar_t* kControlB = L"ControlB";
// The three image names and the three cursor names are spelled on different patterns: ImageHFrame
// stands beside CursorH, so one cannot be built from the other by exchanging the first word.
inline constexpr const wchar_t* kImageHFrame = L"ImageHFrame";
inline constexpr const wchar_t* kImageVFrame = L"ImageVFrame";
inline constexpr const wchar_t* kImageCenter = L"ImageCenter";
inline constexpr const wchar_t* kImageHPadding = L"ImageHPadding";
inline constexpr const wchar_t* kImageVPadding = L"ImageVPadding";
inline constexpr const wchar_t* kCursorH = L"CursorH";
inline constexpr const wchar_t* kCursorV = L"CursorV";
inline constexpr const wchar_t* kCursorCenter = L"CursorCenter";
inline constexpr const wchar_t* kPaneWidth = L"PaneWidth";
inline constexpr const wchar_t* kPaneHeight = L"PaneHeight";
inline constexpr const wchar_t* kPaneAlignToLeft = L"PaneAlignToLeft";
inline constexpr const wchar_t* kPaneAlignToTop = L"PaneAlignToTop";
inline constexpr const wchar_t* kPaneMinSize = L"PaneMinSize";
} // namespace CrossSplitter

// Browser and Flash controls.
namespace Browser {
inline constexpr const wchar_t* kURL = L"URL";
// Ends in the text of URL, the attribute above it. Matching by ending would take this second
// address for the first.
inline constexpr const wchar_t* kOffURL = L"OffURL";
inline constexpr const wchar_t* kOfflineHide = L"OfflineHide";
inline constexpr const wchar_t* kBkgndColor = L"BkgndColor";
} // namespace Browser

// Edit control.
namespace Edit {
// Image, Text, FontColor and OnEvent have the same texts in the Button group, but there are no
// numbered variants here: one text and one colour.
inline constexpr const wchar_t* kImage = L"Image";
inline constexpr const wchar_t* kText = L"Text";
inline constexpr const wchar_t* kFontColor = L"FontColor";
inline constexpr const wchar_t* kBkgndColor = L"BkgndColor";
inline constexpr const wchar_t* kOnEvent = L"OnEvent";
} // namespace Edit

// Text-format words of a text align value (their own texts, apart from the placement words).
namespace TextFormat {
// These words are searched for inside the value, so a new word must not contain an existing one
// whose flag is not 0, or it would set that flag as well. Here top lies inside tabstop, which does
// no harm because top adds 0.
inline constexpr const wchar_t* kValTop = L"top";
inline constexpr const wchar_t* kValLeft = L"left";
// Placement words run together still count: rightbottom gives 0x0002 | 0x0008 = 0x000A.
inline constexpr const wchar_t* kValHcenter = L"hcenter";
inline constexpr const wchar_t* kValRight = L"right";
// When text is drawn with DrawText, vcenter and bottom work only together with singleline. One
// line centred both ways is thus "hcenter vcenter singleline", 0x0001 | 0x0004 | 0x0020 = 0x0025.
inline constexpr const wchar_t* kValVcenter = L"vcenter";
inline constexpr const wchar_t* kValBottom = L"bottom";
inline constexpr const wchar_t* kValWordbreak = L"wordbreak";
inline constexpr const wchar_t* kValSingleline = L"singleline";
inline constexpr const wchar_t* kValExpandtabs = L"expandtabs";
// For DrawText this flag turns bits 8 to 15 into the tab width. The words from noclip to
// endellipsis set bits in that same range, so combining them with tabstop changes the width
// instead of keeping their own meaning.
inline constexpr const wchar_t* kValTabstop = L"tabstop";
inline constexpr const wchar_t* kValNoclip = L"noclip";
inline constexpr const wchar_t* kValExternalleading = L"externalleading";
inline constexpr const wchar_t* kValNoprefix = L"noprefix";
inline constexpr const wchar_t* kValInternal = L"internal";
inline constexpr const wchar_t* kValPathellipsis = L"pathellipsis";
inline constexpr const wchar_t* kValEndellipsis = L"endellipsis";
} // namespace TextFormat

// The main window's skin element.
namespace MainWindow {
inline constexpr const wchar_t* kMainWindow = L"MainWindow";
inline constexpr const wchar_t* kPlayListControl = L"PlayListControl";
inline constexpr const wchar_t* kBkgndColor = L"BkgndColor";
// MinSize repeats the text of the control attribute in Base; MaxSize has no twin there.
inline constexpr const wchar_t* kMinSize = L"MinSize";
inline constexpr const wchar_t* kMaxSize = L"MaxSize";
// The four gaps are separate attributes in the singular, unlike the single Gaps attribute of
// Placement.
inline constexpr const wchar_t* kTopGap = L"TopGap";
inline constexpr const wchar_t* kBottomGap = L"BottomGap";
inline constexpr const wchar_t* kLeftGap = L"LeftGap";
inline constexpr const wchar_t* kRightGap = L"RightGap";
inline constexpr const wchar_t* kLogo = L"Logo";
inline constexpr const wchar_t* kLogoType = L"LogoType";
// Version is the tail of MinorVersion here and of SkinVersion in Catalogue, so it must be matched
// as a whole name.
inline constexpr const wchar_t* kVersion = L"Version";
inline constexpr const wchar_t* kMinorVersion = L"MinorVersion";
inline constexpr const wchar_t* kMainWindowAlpha = L"MainWindowAlpha";
inline constexpr const wchar_t* kInnerSkinGap = L"InnerSkinGap";
inline constexpr const wchar_t* kStyle = L"Style";
inline constexpr const wchar_t* kValTile = L"tile";
inline constexpr const wchar_t* kValCenter = L"center";
inline constexpr const wchar_t* kValStretch = L"stretch";
// Begins with the word stretch, so a prefix test would lose the interpolation part.
inline constexpr const wchar_t* kValStretchinterpolation = L"stretchinterpolation";
inline constexpr const wchar_t* kValFrame = L"frame";
inline constexpr const wchar_t* kValFillframe = L"fillframe";
inline constexpr const wchar_t* kValPopup = L"popup";
inline constexpr const wchar_t* kValOverlapped = L"overlapped";
} // namespace MainWindow

// Value references and scripts.
namespace Script {
inline constexpr const wchar_t* kScript = L"Script";
// These are single signs to look for within a longer value, unlike the words above, which stand
// for a whole name or value.
inline constexpr const wchar_t* kValDollar = L"$";
inline constexpr const wchar_t* kValSemicolon = L";";
} // namespace Script

} // namespace SkinKw

// The system text-drawing flags named by a text align value: each of the
// sixteen text-format words found anywhere in it (substring, with case) adds
// its flag.
UINT TextAlignFlagsFromValue(std::wstring_view value);
